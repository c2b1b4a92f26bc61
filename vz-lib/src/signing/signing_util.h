// Helpers shared by the signing backends.
#pragma once

#include <string>
#include <string_view>

namespace vz_lib {

// A program's error output as shown in a Command error: decoded as UTF-8
// with invalid sequences replaced by U+FFFD, trailing white space removed.
std::string clean_error_output(std::string_view stderr_bytes);

}  // namespace vz_lib
