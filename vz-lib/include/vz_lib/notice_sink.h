// Where the engine hands the lines it has for the user: that the commit
// index is rebuilt, that a working-copy change leaves a git submodule alone.
// The engine itself never prints; its caller's sink decides where a line
// goes (the client writes each to standard error), and where a caller gives
// none the lines are dropped. A line comes without its line break.
#pragma once

#include <functional>
#include <string_view>

namespace vz_lib {

using NoticeSink = std::function<void(std::string_view line)>;

}  // namespace vz_lib
