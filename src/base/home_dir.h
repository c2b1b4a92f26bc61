// The user's home directory, as every per-user path of omb finds it.
#pragma once

#include <optional>
#include <string>

namespace ombrel_cli {

// $HOME when it is set and not empty, else the home directory of the current
// user's entry in the account database; none when neither gives one. The
// bytes are returned as they are (not checked for UTF-8).
std::optional<std::string> home_directory();

}  // namespace ombrel_cli
