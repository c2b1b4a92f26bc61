/*
 * Decides whether output is coloured from environment variables read through a replaceable reader,
 * so tests can pass a map; color_enabled binds the process environment.
 */
#include "display/color.h"

#include <cstdlib>

#include "base/utf8.h"

namespace ombrel_cli {

EnvReader process_env_reader() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// Bytes that are not UTF-8 count as unset, so they match neither "0" nor "dumb".
std::optional<std::string> text_variable(const EnvReader& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && check_utf8(*value)) return std::nullopt;
  return value;
}

bool color_decision(const EnvReader& env, bool is_terminal) {
  // Reads NO_COLOR raw, so any value, even an empty one or one that is not UTF-8, turns colour
  // off.
  if (env("NO_COLOR")) return false;
  if (text_variable(env, "CLICOLOR") == "0") return false;
  if (const auto force = text_variable(env, "CLICOLOR_FORCE"); force && *force != "0") return true;
  if (text_variable(env, "TERM") == "dumb") return false;
  return is_terminal;
}

bool color_enabled(bool is_terminal) {
  return color_decision(process_env_reader(), is_terminal);
}

}  // namespace ombrel_cli
