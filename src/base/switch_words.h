// The words by which environment variables and settings switch something on
// or off. Both tests trim white space first and ignore ASCII letter case.
#pragma once

#include <string_view>

namespace ombrel_cli {

// "0", "no", "off" or "false".
bool is_off_word(std::string_view text);
// "1", "yes", "true" or "on".
bool is_on_word(std::string_view text);

}  // namespace ombrel_cli
