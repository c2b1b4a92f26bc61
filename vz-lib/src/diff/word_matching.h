// The matching of the tokens of two inputs, used by ContentDiff: anchors on
// the least frequent tokens that occur equally often on both sides, keeps
// the longest increasing run of them and matches the windows between
// anchors the same way, falling back to common leading and trailing tokens.
// Windows are worked off an explicit stack, so deeply nested anchors cost
// heap, not call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/diff.h"

namespace vz_lib::diff {

// Index of a token in one input's whole token list.
using WordPosition = size_t;

// A token list prepared for matching: each token hashed once.
class DiffSource {
 public:
  // Every range must lie inside `text` and not be reversed (stops the
  // process otherwise).
  DiffSource(std::string_view text, std::span<const ByteRange> ranges, const CompareBytesExactly& policy,
             uint64_t seed);

  std::string_view text() const { return text_; }
  std::span<const ByteRange> ranges() const { return ranges_; }
  size_t size() const { return ranges_.size(); }
  uint64_t hash(WordPosition i) const { return hashes_[i]; }
  std::string_view word(WordPosition i) const {
    return text_.substr(ranges_[i].start, ranges_[i].end - ranges_[i].start);
  }

 private:
  std::string_view text_;
  std::span<const ByteRange> ranges_;
  std::vector<uint64_t> hashes_;
};

// A fresh seed for the hashes of one diff, from a per-thread source.
uint64_t new_diff_seed();

// Pairs (left position, right position) of tokens matched between the two
// sources, ascending in both.
std::vector<std::pair<WordPosition, WordPosition>> collect_unchanged_words(const DiffSource& left,
                                                                           const DiffSource& right,
                                                                           const CompareBytesExactly& policy);

// A recorded occurrence count above this means "more than this many".
inline constexpr size_t kMaxOccurrences = 100;

}  // namespace vz_lib::diff
