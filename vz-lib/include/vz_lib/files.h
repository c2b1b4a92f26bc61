// File merge: merges the versions of one file, given as a Merge of whole
// contents (add 0, remove 0, add 1, ..., add k: sides and bases), hunk by
// hunk. All versions are diffed together by lines; each differing region is
// resolved on its own by Merge's trivial-merge rule under the same-change
// rule; at hunk level word a region that stays conflicted is diffed again by
// words and taken only when every word region resolves, else kept whole.
//
// Nothing here fails: a merge that does not resolve is an ordinary result.
// Hunks and results that are views borrow the inputs; merge, merge_hunks
// and try_merge return owned text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/diff.h"
#include "vz_lib/merge.h"
#include "vz_lib/merge_options.h"

namespace vz_lib::files {

using merge::Merge;
using merge::SameChange;
using tree_merge::MergeOptions;

// A hunk of a file merge: resolved (one term) or conflicted (one term per
// input term, in the inputs' order); either slices of the inputs or owned
// text (the word-level retry makes text that is no single slice).
class MergeHunk {
 public:
  static MergeHunk borrowed(Merge<std::string_view> hunk) { return MergeHunk(std::move(hunk)); }
  static MergeHunk owned(Merge<std::string> hunk) { return MergeHunk(std::move(hunk)); }

  size_t size() const;
  bool is_resolved() const { return size() == 1; }
  std::string_view term(size_t i) const;
  // Owned text of every term, copied from the inputs when borrowed.
  Merge<std::string> into_owned() &&;

 private:
  using Value = std::variant<Merge<std::string_view>, Merge<std::string>>;
  explicit MergeHunk(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The result of merge_hunks: the whole merged text, or the hunks in order
// (resolved runs, never empty and never two in a row, and at least one
// conflict). Concatenating the resolved texts and term i of each conflict
// gives back one whole text.
class MergeResult {
 public:
  static MergeResult resolved(std::string text) { return MergeResult(std::move(text)); }
  static MergeResult conflict(std::vector<Merge<std::string>> hunks) { return MergeResult(std::move(hunks)); }

  bool is_resolved() const { return std::holds_alternative<std::string>(value_); }
  // Only for a resolved result.
  const std::string& resolved_text() const { return std::get<std::string>(value_); }
  // Only for a conflicted result.
  const std::vector<Merge<std::string>>& hunks() const { return std::get<std::vector<Merge<std::string>>>(value_); }

  friend bool operator==(const MergeResult&, const MergeResult&) = default;

 private:
  using Value = std::variant<std::string, std::vector<Merge<std::string>>>;
  explicit MergeResult(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The merged file as whole texts: one term when everything resolved, else
// one text per input term with every resolved region in every term.
Merge<std::string> merge(const Merge<std::string_view>& inputs, const MergeOptions& options);
Merge<std::string> merge(const Merge<std::string>& inputs, const MergeOptions& options);
MergeResult merge_hunks(const Merge<std::string_view>& inputs, const MergeOptions& options);
MergeResult merge_hunks(const Merge<std::string>& inputs, const MergeOptions& options);
// The merged text, or none when a region stays conflicted (the regions
// after the first conflict are not computed).
std::optional<std::string> try_merge(const Merge<std::string_view>& inputs, const MergeOptions& options);
std::optional<std::string> try_merge(const Merge<std::string>& inputs, const MergeOptions& options);

// The hunks of a diff whose inputs are `num_removes` removes followed by the
// adds, each resolved on its own, one per diff hunk, lazily. Borrows the diff.
class ResolvedDiffHunks {
 public:
  ResolvedDiffHunks(const diff::ContentDiff& diff, size_t num_removes, SameChange rule)
      : hunks_(diff), num_removes_(num_removes), rule_(rule) {}
  std::optional<Merge<std::string_view>> next();

 private:
  diff::DiffHunkIterator hunks_;
  size_t num_removes_;
  SameChange rule_;
};
inline ResolvedDiffHunks resolve_diff_hunks(const diff::ContentDiff& diff, size_t num_removes, SameChange rule) {
  return ResolvedDiffHunks(diff, num_removes, rule);
}

// A conflicted hunk resolved word by word, completely, or else given back
// whole; a resolved hunk unchanged.
MergeHunk merge_hunk_by_word(const Merge<std::string_view>& hunk, SameChange rule);

// The concatenated text of hunks while each is resolved; none at the first
// conflicted one (nothing after it is asked for). `next` gives the hunks in
// order and none at the end.
std::optional<std::string> collect_resolved(const std::function<std::optional<MergeHunk>()>& next);

// One region of two merged texts compared: the slices of the left terms and
// of the right terms. A differing region in which both hold the same
// conflict, term for term, counts as matching.
struct ConflictDiffHunk {
  diff::DiffHunkKind kind;
  Merge<std::string_view> lefts;
  Merge<std::string_view> rights;
};

// The line diff of all left terms followed by all right terms, read as
// ConflictDiffHunks, lazily. Borrows the texts of both merges.
class ConflictDiffHunks {
 public:
  ConflictDiffHunks(const Merge<std::string_view>& left, const Merge<std::string_view>& right);
  std::optional<ConflictDiffHunk> next();

  // The resolved first slice when all slices are equal, else all of them
  // (an even count of unequal slices, or none at all, stops the process).
  static Merge<std::string_view> to_merge(std::span<const std::string_view> slices);

 private:
  std::vector<std::string_view> inputs_;
  size_t num_lefts_;
  std::unique_ptr<diff::ContentDiff> diff_;
  diff::DiffHunkIterator hunks_;
};
inline ConflictDiffHunks conflict_diff_hunks(const Merge<std::string_view>& left,
                                             const Merge<std::string_view>& right) {
  return ConflictDiffHunks(left, right);
}

}  // namespace vz_lib::files
