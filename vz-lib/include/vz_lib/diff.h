// Content diff: one base input compared with any number of other inputs,
// over tokens cut by a tokenizer (lines, words or single non-word bytes).
// The result holds the regions that are unchanged in every input; its hunks
// alternate between matching text and the differing text between two
// unchanged regions, one slice per input, base first.
//
// Inside this module every token is called a word, whatever the tokenizer.
// Tokens are compared byte for byte (CompareBytesExactly).
//
// A ContentDiff and its hunks borrow the inputs: the caller keeps them alive
// and unchanged while the diff or anything read from it is in use. No
// operation fails; a caller's programming error (no input at all, a token
// range outside its input) stops the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/inline_vec.h"

namespace vz_lib::diff {

// Bytes start..end (end exclusive) of one input.
struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The ascending, non-overlapping byte ranges of one input's tokens; gaps are
// allowed (the word tokenizers leave the bytes between tokens out).
using TokenRanges = std::vector<ByteRange>;
using Tokenizer = TokenRanges (*)(std::string_view text);

// Lines: each through its line feed; a last line without one runs to the end.
// An empty text gives no token.
TokenRanges find_line_ranges(std::string_view text);
// Maximal runs of word bytes: ASCII letters and digits, '_' and every byte
// from 0x80 (so a multi-byte UTF-8 character stays inside one word).
TokenRanges find_word_ranges(std::string_view text);
// Every non-word byte alone.
TokenRanges find_nonword_ranges(std::string_view text);
// Whether the byte belongs to words.
bool is_word_byte(unsigned char byte);

// The comparison policy: tokens are equal when their bytes are, and a token
// hashes over all its bytes.
struct CompareBytesExactly {
  bool eq(std::string_view a, std::string_view b) const { return a == b; }
  uint64_t hash(std::string_view text, uint64_t seed) const;
};

// One region equal in every input: its range in the base and in each other
// input, in input order.
struct UnchangedRange {
  ByteRange base;
  InlineVec<ByteRange, 1> others;
  friend bool operator==(const UnchangedRange&, const UnchangedRange&) = default;
};

enum class DiffHunkKind { kMatching, kDifferent };

// Slices of the inputs, base first.
using HunkSlices = InlineVec<std::string_view, 2>;

// A run of the inputs: in a matching hunk all slices are equal and not all
// empty; in a different hunk at least one slice is not empty.
struct DiffHunk {
  DiffHunkKind kind = DiffHunkKind::kMatching;
  HunkSlices contents;
  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

class DiffHunkIterator;

class ContentDiff {
 public:
  // inputs[0] is the base, the rest the other inputs in order; tokenizes them
  // (nothing at all when any input is empty) and diffs. No input at all
  // stops the process ("inputs must not be empty").
  static ContentDiff by_tokenizer(std::span<const std::string_view> inputs, Tokenizer tokenizer,
                                  const CompareBytesExactly& policy = {});
  // Line tokens.
  static ContentDiff by_line(std::span<const std::string_view> inputs);
  static ContentDiff by_line(std::initializer_list<std::string_view> inputs) {
    return by_line(std::span<const std::string_view>(inputs.begin(), inputs.size()));
  }
  // Word tokens, then the changed gaps refined by non-word bytes.
  static ContentDiff by_word(std::span<const std::string_view> inputs);
  static ContentDiff by_word(std::initializer_list<std::string_view> inputs) {
    return by_word(std::span<const std::string_view>(inputs.begin(), inputs.size()));
  }
  // The core with the caller's token ranges, one list per other input (a
  // count mismatch or a range outside its input stops the process).
  static ContentDiff with_inputs_and_token_ranges(std::string_view base_input,
                                                  std::span<const std::string_view> other_inputs,
                                                  const TokenRanges& base_token_ranges,
                                                  std::span<const TokenRanges> other_token_ranges,
                                                  const CompareBytesExactly& policy = {});

  std::string_view base_input() const { return base_input_; }
  std::span<const std::string_view> other_inputs() const { return other_inputs_; }
  // Never empty; sorted; the first starts at 0 and the last ends at the end
  // of every input; no two neighbours touch in every input at once.
  const std::vector<UnchangedRange>& unchanged_regions() const { return unchanged_regions_; }

  // The hunks, produced one at a time.
  DiffHunkIterator hunks() const;
  // All hunks at once.
  std::vector<DiffHunk> collect_hunks() const;
  // The slices between two regions: the base, then each other input.
  HunkSlices hunk_between(const UnchangedRange& previous, const UnchangedRange& current) const;

  // Diffs the gaps between unchanged regions again with a finer tokenizer
  // and puts the regions found into place; unchanged regions are not
  // tokenized again. No iterator over this diff may be alive meanwhile.
  void refine_changes(Tokenizer tokenizer, const CompareBytesExactly& policy = {});
  // Merges neighbouring regions that touch in every input.
  void compact_unchanged_regions();

 private:
  ContentDiff(std::string_view base, std::vector<std::string_view> others, std::vector<UnchangedRange> regions)
      : base_input_(base), other_inputs_(std::move(others)), unchanged_regions_(std::move(regions)) {}

  std::string_view base_input_;
  std::vector<std::string_view> other_inputs_;
  std::vector<UnchangedRange> unchanged_regions_;
};

// The line diff refined by words and then by non-word bytes, as unified-diff
// hunks are formatted from it.
ContentDiff by_line_refined(std::span<const std::string_view> inputs);

// The cursor over one diff's hunks: a matching hunk for every region that is
// not empty everywhere, and before every region but the first the different
// hunk of the gap. Borrows the diff; once at the end it stays there.
class DiffHunkIterator {
 public:
  explicit DiffHunkIterator(const ContentDiff& diff);
  std::optional<DiffHunk> next();

 private:
  const ContentDiff* diff_;
  size_t previous_;  // index of the region consumed last
  bool previous_emitted_;
};

// The longest strictly increasing subsequence of distinct values, as
// (value, index) pairs ascending in both. Of several equally long ones it
// gives the one that ends at the first index reaching the length, each
// element preceded by the nearest earlier smaller element of the longest
// chain; with no increase at all, the first element alone. O(n log n).
std::vector<std::pair<size_t, size_t>> find_lcs(std::span<const size_t> input);

}  // namespace vz_lib::diff
