// Word emphasis of a pair of changed lines: which words of the old line were
// removed and which words of the new line were added.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UBreakIterator;

namespace ombrel_cli {

// A run of a cell's text; the segments of one side concatenate to the
// cell's text exactly.
struct InlineSegment {
  std::string text;
  bool emphasized = false;  // removed (old side) or added (new side)

  friend bool operator==(const InlineSegment&, const InlineSegment&) = default;
};

// Splits UTF-8 text at Unicode word boundaries (the default rules of UAX
// #29): words, runs of white space and single punctuation marks become
// separate tokens. Holds one break iterator, so keep one splitter for many
// lines. Not for use from several threads at once.
class WordSplitter {
 public:
  WordSplitter();
  ~WordSplitter();
  WordSplitter(const WordSplitter&) = delete;
  WordSplitter& operator=(const WordSplitter&) = delete;

  // Tokens in order, covering `text` exactly; the whole text as one token
  // should the Unicode data be unavailable.
  std::vector<std::string_view> split(std::string_view text);

 private:
  UBreakIterator* iterator_;  // owned; null when it could not be opened
};

struct WordEmphasis {
  std::vector<InlineSegment> old_segments;
  std::vector<InlineSegment> new_segments;
};

// Unchanged content below this share of the longer trimmed line drops the
// emphasis: a line rewritten almost completely is not worth marking word by
// word.
inline constexpr double kMinWordSimilarity = 0.2;

// Token by token emphasis of an old and a new line (a minimal word diff), or
// none when the lines are blank or share less than kMinWordSimilarity of the
// longer one (both measured in bytes after trimming white space at both
// ends; unchanged tokens count trimmed).
std::optional<WordEmphasis> word_emphasis(std::string_view old_text, std::string_view new_text,
                                          WordSplitter& splitter);

}  // namespace ombrel_cli
