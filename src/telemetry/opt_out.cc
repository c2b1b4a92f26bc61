/*
 * Decides whether telemetry is switched off and whether the process runs under CI. The environment
 * variable can only switch telemetry off; otherwise the configuration's boolean or text preference
 * decides, and an unreadable configuration leaves telemetry on.
 */
#include "telemetry/opt_out.h"

#include "base/switch_words.h"
#include "display/color.h"

namespace ombrel_cli::telemetry {

bool telemetry_off_by(const std::optional<std::string>& variable,
                      const user_config::ConfigResult<user_config::OmbrelConfig>& config) {
  // An off word in the variable settles the answer before the configuration is consulted, so even
  // a failed load cannot turn telemetry back on.
  if (variable && is_off_word(*variable)) return true;
  if (!config || !config->telemetry) return false;
  const auto& value = config->telemetry->value;
  // The preference holds either a boolean or a text; text goes through the same off-word test as
  // the variable.
  if (const bool* on = std::get_if<bool>(&value)) return !*on;
  return is_off_word(std::get<std::string>(value));
}

bool telemetry_is_off() {
  const std::optional<std::string> variable = text_variable(process_env_reader(), "OMBREL_CLI_TELEMETRY");
  // Checking here first means config.json is never loaded when the variable already switches
  // telemetry off.
  if (variable && is_off_word(*variable)) return true;
  return telemetry_off_by(variable, user_config::load_config());
}

bool ci_environment() {
  const std::optional<std::string> ci = text_variable(process_env_reader(), "CI");
  return ci && is_on_word(*ci);
}

}  // namespace ombrel_cli::telemetry
