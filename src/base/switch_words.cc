/*
 * Checks whether a setting's text is one of the words that switch something on or off, after
 * trimming white space and ignoring ASCII case.
 */
#include "base/switch_words.h"

#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli {
namespace {

// Text in neither list, such as "2" or an empty string, makes both tests false.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  const std::string_view trimmed = common::trim(text);
  for (std::string_view word : words) {
    if (common::equals_ignoring_ascii_case(trimmed, word)) return true;
  }
  return false;
}

}  // namespace

bool is_off_word(std::string_view text) { return is_one_of(text, {"0", "no", "off", "false"}); }

bool is_on_word(std::string_view text) { return is_one_of(text, {"1", "yes", "true", "on"}); }

}  // namespace ombrel_cli
