// The Unicode White_Space property (25 code points) for trimming texts;
// never the C library's locale-dependent classes.
#pragma once

#include <string_view>

namespace vz_lib {

// `text` without leading and trailing white space. Ill-formed UTF-8 is
// not white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace vz_lib
