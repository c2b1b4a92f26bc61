// Whether telemetry runs at all, and whether the process runs under
// continuous integration.
#pragma once

#include <optional>
#include <string>

#include "user_config/config.h"

namespace ombrel_cli::telemetry {

// Off when `variable` (OMBREL_CLI_TELEMETRY, when set and UTF-8) is an off
// word (trimmed, any ASCII case: "0", "no", "off", "false"); otherwise by
// the configuration's "telemetry" preference: false, or a text that is an
// off word, switches it off. Any other variable value, a configuration that
// could not be loaded, or no preference leave telemetry on: the variable
// can only ever switch telemetry off.
bool telemetry_off_by(const std::optional<std::string>& variable,
                      const user_config::ConfigResult<user_config::OmbrelConfig>& config);

// telemetry_off_by over the process environment and config.json.
bool telemetry_is_off();

// `CI` holding an on word: "1", "yes", "true" or "on" (trimmed, any ASCII
// case).
bool ci_environment();

}  // namespace ombrel_cli::telemetry
