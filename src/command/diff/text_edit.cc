/*
 * Deletes the last word of an edited text: trailing white space first, then the run of characters
 * that share the class of the last one left. ASCII punctuation forms one class, and every other
 * non-space character counts as word.
 */
#include "command/diff/text_edit.h"

#include "base/unicode_space.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

enum class CharClass { Space, Punctuation, Word };

CharClass class_of(char32_t c) {
  if (is_white_space(c)) return CharClass::Space;
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return CharClass::Punctuation;
  }
  return CharClass::Word;
}

}  // namespace

void erase_word_backward(std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    const Utf8Char c = decode_utf8_before(text, end);
    if (class_of(c.code_point) != CharClass::Space) break;
    end -= c.length;
  }
  // "foo.bar  " becomes "foo."; a second call turns it into "foo".
  if (end > 0) {
    const CharClass run = class_of(decode_utf8_before(text, end).code_point);
    while (end > 0) {
      const Utf8Char c = decode_utf8_before(text, end);
      if (class_of(c.code_point) != run) break;
      end -= c.length;
    }
  }
  text.resize(end);
}

}  // namespace ombrel_cli
