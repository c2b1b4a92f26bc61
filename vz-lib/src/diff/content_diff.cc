/*
 * Computes a diff of a base input against one or more other inputs as a list of unchanged regions.
 * Each region is a byte range in the base plus one range in each other input. The gaps between
 * regions become hunks. collect_unchanged_words matches tokens against each other input; with
 * several inputs, only base tokens matched in all of them survive. Regions that touch in every
 * input are merged. refine_changes re-diffs each gap with a finer tokenizer and splices the result
 * in, and DiffHunkIterator alternates matching and different hunks, skipping empty matching ones.
 */
#include <algorithm>

#include "diff/word_matching.h"
#include "util/invariant.h"
#include "vz_lib/diff.h"

namespace vz_lib::diff {
namespace {

using Found = std::vector<std::pair<WordPosition, WordPosition>>;

// Keeps the base positions found against every input so far, adding the
// new input's position to each kept entry.
std::vector<std::pair<WordPosition, InlineVec<WordPosition, 1>>> intersect_unchanged_words(
    std::vector<std::pair<WordPosition, InlineVec<WordPosition, 1>>> current, const Found& fresh) {
  // Walks both lists by ascending base position, like a sorted merge. For example, current bases
  // {1,4,7} against fresh {4,5,7} keep 4 and 7, each with fresh's position appended. A base
  // unmatched in any input drops out for good.
  std::vector<std::pair<WordPosition, InlineVec<WordPosition, 1>>> kept;
  size_t i = 0;
  size_t j = 0;
  while (i < current.size() && j < fresh.size()) {
    if (current[i].first < fresh[j].first) {
      ++i;
    } else if (fresh[j].first < current[i].first) {
      ++j;
    } else {
      current[i].second.push_back(fresh[j].second);
      kept.push_back(std::move(current[i]));
      ++i;
      ++j;
    }
  }
  return kept;
}

UnchangedRange from_word_positions(const DiffSource& base, std::span<const DiffSource> others,
                                   WordPosition base_position, const InlineVec<WordPosition, 1>& positions) {
  // The positions are in the same order as `others`, one per input.
  if (positions.size() != others.size()) invariant_failed("assertion failed: one position per other input");
  UnchangedRange range{base.ranges()[base_position], {}};
  range.others.reserve(others.size());
  for (size_t i = 0; i < others.size(); ++i) range.others.push_back(others[i].ranges()[positions[i]]);
  return range;
}

// Adds `next` after the last of `regions`, merged into it when the two touch
// in every input: regions added one by one come out compacted.
void append_region(std::vector<UnchangedRange>& regions, const UnchangedRange& next) {
  if (!regions.empty()) {
    UnchangedRange& last = regions.back();
    // Touching means the last region ends where the next begins, in the base and in every other
    // input. For example, base [2,5) then [5,9) with another input's [0,3) then [3,7) merge into
    // base [2,9) and [0,7).
    bool touches = last.base.end == next.base.start;
    for (size_t k = 0; touches && k < last.others.size(); ++k) touches = last.others[k].end == next.others[k].start;
    if (touches) {
      last.base.end = next.base.end;
      for (size_t k = 0; k < last.others.size(); ++k) last.others[k].end = next.others[k].end;
      return;
    }
  }
  regions.push_back(next);
}

bool empty_everywhere(const UnchangedRange& region) {
  if (region.base.start != region.base.end) return false;
  return std::all_of(region.others.begin(), region.others.end(),
                     [](const ByteRange& r) { return r.start == r.end; });
}

}  // namespace

ContentDiff ContentDiff::by_tokenizer(std::span<const std::string_view> inputs, Tokenizer tokenizer,
                                      const CompareBytesExactly& policy) {
  if (inputs.empty()) invariant_failed("inputs must not be empty");
  const std::string_view base = inputs[0];
  const auto others = inputs.subspan(1);
  // When any input is empty, no tokens are computed at all. Nothing then matches, and the diff
  // holds only its start and end regions, with all content in one changed hunk.
  const bool any_empty =
      base.empty() || std::any_of(others.begin(), others.end(), [](std::string_view s) { return s.empty(); });
  TokenRanges base_ranges;
  std::vector<TokenRanges> other_ranges(others.size());
  if (!any_empty) {
    base_ranges = tokenizer(base);
    for (size_t i = 0; i < others.size(); ++i) other_ranges[i] = tokenizer(others[i]);
  }
  return with_inputs_and_token_ranges(base, others, base_ranges, other_ranges, policy);
}

ContentDiff ContentDiff::by_line(std::span<const std::string_view> inputs) {
  return by_tokenizer(inputs, find_line_ranges);
}

ContentDiff ContentDiff::by_word(std::span<const std::string_view> inputs) {
  ContentDiff diff = by_tokenizer(inputs, find_word_ranges);
  // The changed gaps left by the word diff are split again by the non-word tokens.
  diff.refine_changes(find_nonword_ranges);
  return diff;
}

ContentDiff by_line_refined(std::span<const std::string_view> inputs) {
  ContentDiff diff = ContentDiff::by_line(inputs);
  // Lines first, then words inside changed lines, then non-word tokens inside changed words.
  diff.refine_changes(find_word_ranges);
  diff.refine_changes(find_nonword_ranges);
  return diff;
}

ContentDiff ContentDiff::with_inputs_and_token_ranges(std::string_view base_input,
                                                      std::span<const std::string_view> other_inputs,
                                                      const TokenRanges& base_token_ranges,
                                                      std::span<const TokenRanges> other_token_ranges,
                                                      const CompareBytesExactly& policy) {
  if (other_token_ranges.size() != other_inputs.size()) {
    invariant_failed("assertion failed: one token list per other input");
  }
  std::vector<std::string_view> others(other_inputs.begin(), other_inputs.end());
  std::vector<UnchangedRange> regions;
  // With only a base there is nothing to compare, so the whole base is one unchanged region.
  if (others.empty()) {
    // The tokens are still checked, as for any diff.
    const DiffSource base(base_input, base_token_ranges, policy, 0);
    regions.push_back({{0, base_input.size()}, {}});
    return ContentDiff(base_input, std::move(others), std::move(regions));
  }

  // The base and every other source get this same seed.
  const uint64_t seed = new_diff_seed();
  const DiffSource base(base_input, base_token_ranges, policy, seed);
  std::vector<DiffSource> sources;
  sources.reserve(others.size());
  for (size_t i = 0; i < others.size(); ++i) sources.emplace_back(others[i], other_token_ranges[i], policy, seed);

  // An empty region at offset 0 in every input anchors the first gap. A match starting at 0
  // everywhere merges into it.
  UnchangedRange start{{0, 0}, {}};
  for (size_t i = 0; i < others.size(); ++i) start.others.push_back({0, 0});
  regions.push_back(start);

  // Every matched token is a region of its own, merged with its neighbours
  // as it is added: runs of unchanged tokens never make a list as long as
  // the input's.
  const Found first = collect_unchanged_words(base, sources[0], policy);
  if (others.size() == 1) {
    for (const auto& [b, o] : first) append_region(regions, from_word_positions(base, sources, b, {o}));
  } else {
    std::vector<std::pair<WordPosition, InlineVec<WordPosition, 1>>> matched;
    matched.reserve(first.size());
    for (const auto& [b, o] : first) matched.emplace_back(b, InlineVec<WordPosition, 1>{o});
    for (size_t i = 1; i < sources.size(); ++i) {
      // Each further input narrows the matched list to base tokens it also matches.
      matched = intersect_unchanged_words(std::move(matched), collect_unchanged_words(base, sources[i], policy));
    }
    for (const auto& [b, positions] : matched) append_region(regions, from_word_positions(base, sources, b, positions));
  }

  // The end region sits at every input's length, so the last gap runs to the end; a final match
  // reaching the end in all inputs merges into it.
  UnchangedRange end{{base_input.size(), base_input.size()}, {}};
  for (const std::string_view other : others) end.others.push_back({other.size(), other.size()});
  append_region(regions, end);
  return ContentDiff(base_input, std::move(others), std::move(regions));
}

void ContentDiff::compact_unchanged_regions() {
  std::vector<UnchangedRange> compacted;
  compacted.reserve(unchanged_regions_.size());
  for (const UnchangedRange& region : unchanged_regions_) append_region(compacted, region);
  unchanged_regions_ = std::move(compacted);
}

HunkSlices ContentDiff::hunk_between(const UnchangedRange& previous, const UnchangedRange& current) const {
  auto slice = [](std::string_view input, ByteRange from, ByteRange to) {
    // A gap runs from the end of the previous region to the start of the next, in each input
    // separately.
    if (to.start < from.end) invariant_failed("regions out of order");
    return input.substr(from.end, to.start - from.end);
  };
  HunkSlices slices;
  slices.reserve(1 + other_inputs_.size());
  slices.push_back(slice(base_input_, previous.base, current.base));
  for (size_t i = 0; i < other_inputs_.size(); ++i) {
    slices.push_back(slice(other_inputs_[i], previous.others[i], current.others[i]));
  }
  return slices;
}

void ContentDiff::refine_changes(Tokenizer tokenizer, const CompareBytesExactly& policy) {
  std::vector<UnchangedRange> refined;
  refined.reserve(unchanged_regions_.size());
  // The first region is kept as is. Each gap's slices are re-diffed from their own offset 0, so
  // every region found is shifted by the previous region's end in that input. For example, a
  // previous base end of 10 and a gap region of [2,4) give [12,14).
  refined.push_back(unchanged_regions_[0]);
  for (size_t i = 1; i < unchanged_regions_.size(); ++i) {
    const UnchangedRange& previous = unchanged_regions_[i - 1];
    const UnchangedRange& current = unchanged_regions_[i];
    const HunkSlices gap = hunk_between(previous, current);
    // A slice that is empty in any input yields only start and end regions, leaving that gap
    // unrefined.
    const ContentDiff gap_diff = by_tokenizer(std::span(gap.begin(), gap.size()), tokenizer, policy);
    for (const UnchangedRange& region : gap_diff.unchanged_regions_) {
      UnchangedRange shifted{{region.base.start + previous.base.end, region.base.end + previous.base.end}, {}};
      shifted.others.reserve(region.others.size());
      for (size_t k = 0; k < region.others.size(); ++k) {
        const size_t offset = previous.others[k].end;
        shifted.others.push_back({region.others[k].start + offset, region.others[k].end + offset});
      }
      refined.push_back(shifted);
    }
    // The gap diff's own start and end regions touch previous and current, so the compaction below
    // merges them away.
    refined.push_back(current);
  }
  unchanged_regions_ = std::move(refined);
  compact_unchanged_regions();
}

DiffHunkIterator ContentDiff::hunks() const { return DiffHunkIterator(*this); }

std::vector<DiffHunk> ContentDiff::collect_hunks() const {
  std::vector<DiffHunk> out;
  DiffHunkIterator it = hunks();
  while (auto hunk = it.next()) out.push_back(std::move(*hunk));
  return out;
}

// previous_ indexes the region whose matching hunk comes next, or which was skipped or already
// given.
DiffHunkIterator::DiffHunkIterator(const ContentDiff& diff) : diff_(&diff), previous_(0) {
  if (diff.unchanged_regions().empty()) invariant_failed("a diff has at least one unchanged region");
  // An empty first region counts as emitted, so the output does not begin with an empty matching
  // hunk.
  previous_emitted_ = empty_everywhere(diff.unchanged_regions()[0]);
}

std::optional<DiffHunk> DiffHunkIterator::next() {
  const auto& regions = diff_->unchanged_regions();
  if (!previous_emitted_) {
    previous_emitted_ = true;
    const UnchangedRange& region = regions[previous_];
    DiffHunk hunk{DiffHunkKind::kMatching, {}};
    hunk.contents.reserve(1 + region.others.size());
    hunk.contents.push_back(diff_->base_input().substr(region.base.start, region.base.end - region.base.start));
    for (size_t i = 0; i < region.others.size(); ++i) {
      const ByteRange r = region.others[i];
      hunk.contents.push_back(diff_->other_inputs()[i].substr(r.start, r.end - r.start));
    }
    return hunk;
  }
  // Past the last region there is no further gap.
  if (previous_ + 1 >= regions.size()) return std::nullopt;
  const UnchangedRange& previous = regions[previous_];
  const UnchangedRange& current = regions[previous_ + 1];
  DiffHunk hunk{DiffHunkKind::kDifferent, diff_->hunk_between(previous, current)};
  ++previous_;
  // An empty region gives no matching hunk, so the next call goes straight to the following gap.
  previous_emitted_ = empty_everywhere(current);
  return hunk;
}

}  // namespace vz_lib::diff
