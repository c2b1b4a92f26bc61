/*
 * Merges the text terms of a Merge. The removes and the adds are diffed together by line, and each
 * hunk is split back into removes and adds and resolved trivially where possible. At word level, a
 * conflicted line hunk is diffed again by word and replaced by the merged text only if every word
 * hunk resolves. Three callers walk these hunks: merge builds one text per term, merge_hunks
 * alternates resolved runs with conflicts, and try_merge gives up at the first conflict.
 * ConflictDiffHunks diffs the terms of two merges together to compare them hunk by hunk.
 */
#include <algorithm>

#include "util/invariant.h"
#include "vz_lib/files.h"

namespace vz_lib::files {
namespace {

using diff::ContentDiff;
using diff::DiffHunkKind;

// The removes in order, then the adds in order: the first remove is the
// diff's base.
std::vector<std::string_view> removes_then_adds(const Merge<std::string_view>& terms) {
  // Removes must come first: ResolvedDiffHunks treats the first num-removes slices of every hunk
  // as removes.
  std::vector<std::string_view> out;
  out.reserve(terms.size());
  for (const auto& t : terms.removes()) out.push_back(t);
  for (const auto& t : terms.adds()) out.push_back(t);
  return out;
}

Merge<std::string_view> views(const Merge<std::string>& inputs) {
  return inputs.map([](const std::string& s) { return std::string_view(s); });
}

// Walks the merged hunks of `inputs` in order, each handed to `sink`, which
// returns false to stop.
template <typename Sink>
void for_each_merged_hunk(const Merge<std::string_view>& inputs, const MergeOptions& options, Sink&& sink) {
  const std::vector<std::string_view> diff_inputs = removes_then_adds(inputs);
  const ContentDiff diff = ContentDiff::by_line(diff_inputs);
  // A merge of 2n+1 terms has n removes; for example, 3 terms give 3/2 = 1 remove.
  ResolvedDiffHunks hunks(diff, inputs.size() / 2, options.same_change);
  while (auto hunk = hunks.next()) {
    // The word pass returns resolved hunks unchanged, so only conflicts pay for the second diff.
    MergeHunk merged = options.hunk_level == FileMergeHunkLevel::kWord
                           ? merge_hunk_by_word(*hunk, options.same_change)
                           : MergeHunk::borrowed(std::move(*hunk));
    // Stopping here lets try_merge skip the diff work that remains after a conflict.
    if (!sink(std::move(merged))) return;
  }
}

}  // namespace

// The hunk holds either owned strings or views into the inputs; both answer size and term the same
// way.
size_t MergeHunk::size() const {
  return std::visit([](const auto& m) { return m.size(); }, value_);
}

std::string_view MergeHunk::term(size_t i) const {
  return std::visit([i](const auto& m) { return std::string_view(m[i]); }, value_);
}

// Owned strings are moved out; views are copied into new strings, so the result does not depend on
// the inputs staying alive.
Merge<std::string> MergeHunk::into_owned() && {
  if (auto* owned = std::get_if<Merge<std::string>>(&value_)) return std::move(*owned);
  return std::get<Merge<std::string_view>>(value_).map([](std::string_view s) { return std::string(s); });
}

std::optional<Merge<std::string_view>> ResolvedDiffHunks::next() {
  auto hunk = hunks_.next();
  if (!hunk) return std::nullopt;
  // In a matching hunk all slices are equal, so the first one stands for all of them.
  if (hunk->kind == DiffHunkKind::kMatching) return Merge<std::string_view>::resolved(hunk->contents[0]);
  const auto& slices = hunk->contents;
  if (num_removes_ > slices.size()) invariant_failed("more removes than slices in a hunk");
  std::vector<std::string_view> removes(slices.begin(), slices.begin() + num_removes_);
  std::vector<std::string_view> adds(slices.begin() + num_removes_, slices.end());
  auto merged = Merge<std::string_view>::from_removes_adds(std::move(removes), std::move(adds));
  // If the SameChange rule finds one winning value, the hunk collapses to it. For example, base
  // "b", sides "B" and "b" resolve to "B".
  if (const auto* resolved = merged.resolve_trivial(rule_)) return Merge<std::string_view>::resolved(*resolved);
  return merged;
}

// A word diff of the hunk's own terms. If any word hunk stays conflicted, the whole line hunk is
// returned as it came in, so a line is never half merged.
MergeHunk merge_hunk_by_word(const Merge<std::string_view>& hunk, SameChange rule) {
  if (hunk.is_resolved()) return MergeHunk::borrowed(hunk);
  const std::vector<std::string_view> inputs = removes_then_adds(hunk);
  const ContentDiff diff = ContentDiff::by_word(inputs);
  ResolvedDiffHunks words(diff, hunk.size() / 2, rule);
  auto text = collect_resolved([&]() -> std::optional<MergeHunk> {
    auto word_hunk = words.next();
    if (!word_hunk) return std::nullopt;
    return MergeHunk::borrowed(std::move(*word_hunk));
  });
  if (text) return MergeHunk::owned(Merge<std::string>::resolved(std::move(*text)));
  return MergeHunk::borrowed(hunk);
}

// Returns at the first unresolved hunk without asking for more; otherwise it joins every resolved
// piece, and an empty stream gives "".
std::optional<std::string> collect_resolved(const std::function<std::optional<MergeHunk>()>& next) {
  std::string text;
  while (auto hunk = next()) {
    if (!hunk->is_resolved()) return std::nullopt;
    text += hunk->term(0);
  }
  return text;
}

// terms starts as one shared string. At the first conflict it is copied into one string per term,
// so the resolved text so far prefixes each term, and later resolved text is added to every term.
// For example, "L\nm\n" / "x\nm\n" / "R\nm\nz\n" gives each term a trailing "z\n".
Merge<std::string> merge(const Merge<std::string_view>& inputs, const MergeOptions& options) {
  std::vector<std::string> terms(1);
  for_each_merged_hunk(inputs, options, [&](MergeHunk hunk) {
    if (hunk.is_resolved()) {
      for (std::string& t : terms) t += hunk.term(0);
      return true;
    }
    if (terms.size() == 1) {
      const std::string resolved = std::move(terms[0]);
      terms.assign(hunk.size(), resolved);
    }
    // Every conflicted hunk must have the same number of terms as the first one, or the term
    // strings would fall out of step.
    if (terms.size() != hunk.size()) invariant_failed("assertion failed: a conflicted hunk has every term");
    for (size_t i = 0; i < terms.size(); ++i) terms[i] += hunk.term(i);
    return true;
  });
  // A single term comes out as a resolved merge.
  return Merge<std::string>::from_vec(std::move(terms));
}

Merge<std::string> merge(const Merge<std::string>& inputs, const MergeOptions& options) {
  return merge(views(inputs), options);
}

// Runs of resolved text are gathered into one resolved hunk between conflicts, and an empty run is
// never emitted.
MergeResult merge_hunks(const Merge<std::string_view>& inputs, const MergeOptions& options) {
  std::string pending;
  std::vector<Merge<std::string>> hunks;
  for_each_merged_hunk(inputs, options, [&](MergeHunk hunk) {
    if (hunk.is_resolved()) {
      pending += hunk.term(0);
      return true;
    }
    if (!pending.empty()) hunks.push_back(Merge<std::string>::resolved(std::exchange(pending, {})));
    hunks.push_back(std::move(hunk).into_owned());
    return true;
  });
  // With no conflict the whole text is a plain resolved result, not a one-hunk conflict.
  if (hunks.empty()) return MergeResult::resolved(std::move(pending));
  if (!pending.empty()) hunks.push_back(Merge<std::string>::resolved(std::move(pending)));
  return MergeResult::conflict(std::move(hunks));
}

MergeResult merge_hunks(const Merge<std::string>& inputs, const MergeOptions& options) {
  return merge_hunks(views(inputs), options);
}

std::optional<std::string> try_merge(const Merge<std::string_view>& inputs, const MergeOptions& options) {
  std::string text;
  bool conflicted = false;
  for_each_merged_hunk(inputs, options, [&](MergeHunk hunk) {
    if (!hunk.is_resolved()) {
      conflicted = true;
      return false;
    }
    text += hunk.term(0);
    return true;
  });
  if (conflicted) return std::nullopt;
  return text;
}

std::optional<std::string> try_merge(const Merge<std::string>& inputs, const MergeOptions& options) {
  return try_merge(views(inputs), options);
}

// The left terms are followed by the right terms in one diff; num_lefts_ marks where a hunk's
// slices switch sides.
ConflictDiffHunks::ConflictDiffHunks(const Merge<std::string_view>& left, const Merge<std::string_view>& right)
    : inputs_([&] {
        std::vector<std::string_view> all(left.begin(), left.end());
        all.insert(all.end(), right.begin(), right.end());
        return all;
      }()),
      num_lefts_(left.size()),
      diff_(std::make_unique<ContentDiff>(ContentDiff::by_line(inputs_))),
      hunks_(*diff_) {}

std::optional<ConflictDiffHunk> ConflictDiffHunks::next() {
  auto hunk = hunks_.next();
  if (!hunk) return std::nullopt;
  const std::span<const std::string_view> all(hunk->contents.begin(), hunk->contents.size());
  const auto lefts = all.first(num_lefts_);
  const auto rights = all.subspan(num_lefts_);
  // With one term on each side, both become plain resolved values and the diff's kind stands.
  if (lefts.size() == 1 && rights.size() == 1) {
    return ConflictDiffHunk{hunk->kind, Merge<std::string_view>::resolved(lefts[0]),
                            Merge<std::string_view>::resolved(rights[0])};
  }
  ConflictDiffHunk out{hunk->kind, to_merge(lefts), to_merge(rights)};
  // Slices that differ can still collapse to equal merges on both sides, so the hunk is reported
  // as matching.
  if (out.kind == DiffHunkKind::kDifferent && out.lefts == out.rights) out.kind = DiffHunkKind::kMatching;
  return out;
}

// Equal slices collapse to one resolved value: x, x, x gives x. Otherwise every slice is kept in
// order.
Merge<std::string_view> ConflictDiffHunks::to_merge(std::span<const std::string_view> slices) {
  if (slices.empty()) invariant_failed("no slices to merge");
  if (std::all_of(slices.begin(), slices.end(), [&](std::string_view s) { return s == slices[0]; })) {
    return Merge<std::string_view>::resolved(slices[0]);
  }
  return Merge<std::string_view>::from_vec(std::vector<std::string_view>(slices.begin(), slices.end()));
}

}  // namespace vz_lib::files
