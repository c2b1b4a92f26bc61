// Character and word steps inside a line of UTF-8 text, shared by the text
// inputs.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel_cli::term {

// Byte offset of the character boundary before / after `pos`.
size_t previous_char(std::string_view text, size_t pos);
size_t next_char(std::string_view text, size_t pos);

// The start of the word before `pos`: white space before `pos` is passed,
// then the run of characters of one class (punctuation, or word
// characters), classes as the word motions of editors draw them: Unicode
// White_Space; ASCII punctuation; everything else.
size_t previous_word_start(std::string_view text, size_t pos);
// The start of the next word after `pos`: the run of `pos`'s class, then
// white space, is passed.
size_t next_word_start(std::string_view text, size_t pos);

}  // namespace ombrel_cli::term
