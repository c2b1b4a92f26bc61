/*
 * Steps through UTF-8 by whole code points, using the decoded length before or after a byte
 * offset. Word motions build on three classes of characters: white space, ASCII punctuation, and
 * everything else as word characters.
 */
#include "term/text_edit.h"

#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli::term {
namespace {

enum class CharClass { Space, Punctuation, Word };

CharClass class_of(char32_t c) {
  if (common::is_white_space(c)) return CharClass::Space;
  // These ranges are the ASCII symbol blocks between '!' and '~', leaving out the digits and
  // letters.
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return CharClass::Punctuation;
  }
  return CharClass::Word;
}

}  // namespace

size_t previous_char(std::string_view text, size_t pos) {
  if (pos == 0) return 0;
  return pos - decode_utf8_before(text, pos).length;
}

size_t next_char(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  return pos + decode_utf8_at(text, pos).length;
}

size_t previous_word_start(std::string_view text, size_t pos) {
  // White space before pos is passed first, then the run of the class just before it. "foo.bar"
  // from 7 gives 4, and "foo  " from 5 gives 0.
  while (pos > 0 && class_of(decode_utf8_before(text, pos).code_point) == CharClass::Space) {
    pos = previous_char(text, pos);
  }
  if (pos == 0) return 0;
  const CharClass cls = class_of(decode_utf8_before(text, pos).code_point);
  while (pos > 0 && class_of(decode_utf8_before(text, pos).code_point) == cls) pos = previous_char(text, pos);
  return pos;
}

size_t next_word_start(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  const CharClass cls = class_of(decode_utf8_at(text, pos).code_point);
  // From white space, only the white space is passed. Otherwise the run of the same class is
  // passed and then the spaces after it, so "foo bar" from 0 gives 4.
  if (cls != CharClass::Space) {
    while (pos < text.size() && class_of(decode_utf8_at(text, pos).code_point) == cls) pos = next_char(text, pos);
  }
  while (pos < text.size() && class_of(decode_utf8_at(text, pos).code_point) == CharClass::Space) {
    pos = next_char(text, pos);
  }
  return pos;
}

}  // namespace ombrel_cli::term
