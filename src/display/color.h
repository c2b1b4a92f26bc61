// Whether output gets colour: the environment's conventions first, then
// whether the stream is a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ombrel_cli {

// Reads one environment variable's raw bytes; none when it is unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The reader of the process environment.
EnvReader process_env_reader();

// The variable's value when it is set and valid UTF-8; none otherwise.
std::optional<std::string> text_variable(const EnvReader& env, const char* name);

// The first rule that applies decides:
//   1. NO_COLOR set, to anything (even empty):            off
//   2. CLICOLOR is "0":                                  off
//   3. CLICOLOR_FORCE set and not "0" (empty counts):     on, also for pipes
//   4. TERM is "dumb":                                   off
//   5. otherwise:                                        on exactly for a terminal
// CLICOLOR, CLICOLOR_FORCE and TERM holding bytes that are not UTF-8 count
// as unset.
bool color_decision(const EnvReader& env, bool is_terminal);

// color_decision over the process environment.
bool color_enabled(bool is_terminal);

}  // namespace ombrel_cli
