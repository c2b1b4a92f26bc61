/*
 * Splits text into token byte ranges: whole lines with their newline, maximal runs of word bytes,
 * or single non-word bytes. Word bytes are ASCII letters, digits, underscore and every byte from
 * 0x80 up, so UTF-8 multibyte characters stay inside words.
 */
#include <cstring>

#include "vz_lib/diff.h"

namespace vz_lib::diff {

bool is_word_byte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_' || byte >= 0x80;
}

namespace {

// Calls `take(start, end)` for each line of `text` in order.
template <class Take>
void for_each_line(std::string_view text, Take&& take) {
  size_t start = 0;
  while (start < text.size()) {
    const void* lf = std::memchr(text.data() + start, '\n', text.size() - start);
    // A line ends just past its newline. Without one, the last line ends at the text size, and
    // empty text yields no lines.
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
    take(start, end);
    start = end;
  }
}

}  // namespace

TokenRanges find_line_ranges(std::string_view text) {
  // Counted first: a list of a few million lines is never copied to grow.
  size_t lines = 0;
  for_each_line(text, [&lines](size_t, size_t) { ++lines; });
  TokenRanges ranges;
  ranges.reserve(lines);
  for_each_line(text, [&ranges](size_t start, size_t end) { ranges.push_back({start, end}); });
  return ranges;
}

TokenRanges find_word_ranges(std::string_view text) {
  TokenRanges ranges;
  size_t i = 0;
  while (i < text.size()) {
    // The cast keeps bytes from 0x80 up from turning negative, which would drop them out of the
    // word class.
    if (!is_word_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && is_word_byte(static_cast<unsigned char>(text[i]))) ++i;
    ranges.push_back({start, i});
  }
  return ranges;
}

// Every non-word byte, spaces and newlines included, becomes its own one-byte range; runs are
// never merged.
TokenRanges find_nonword_ranges(std::string_view text) {
  TokenRanges ranges;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_word_byte(static_cast<unsigned char>(text[i]))) ranges.push_back({i, i + 1});
  }
  return ranges;
}

}  // namespace vz_lib::diff
