/*
 * Decides whether a commit's diff against the merge of its parents touches lines that a text
 * matcher accepts. matches_diff_from_parent streams the changed paths, resolves the parents' side,
 * and materializes both sides. to_file_content then turns each side into a merge of texts.
 * entry_matches compares the two sides. When the kind is kBoth and both sides are resolved, it
 * compares the accepted lines lazily. In every other case it filters each term down to its
 * accepted lines, merges the terms, and looks for differing conflict hunks.
 */
#include "default_index/revset_diff_lines.h"

#include "default_index/indexes.h"
#include "vz_lib/commit.h"
#include "vz_lib/file_util.h"
#include "vz_lib/files.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"
#include "vz_lib/string_pattern.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::default_index {
namespace {

using merge::Merge;

// The next accepted line of `text` from `at`, with its line feed.
std::optional<std::string_view> next_accepted_line(std::string_view text, size_t& at,
                                                   const string_pattern::StringMatcher& matcher) {
  // Rejected lines are skipped, but at still moves past them. For "a\nb" starting at 0, the first
  // line is "a\n" with at set to 2, and the next is "b" with at set to 3.
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(at, end - at);
    at = end;
    const std::string_view bare = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    // The matcher sees the line without its line feed, but the caller gets the line with it.
    if (matcher.is_match(bare)) return line;
  }
  return std::nullopt;
}

// Two resolved texts compared by their accepted lines, lazily.
bool accepted_lines_differ(std::string_view before, std::string_view after,
                           const string_pattern::StringMatcher& matcher) {
  size_t at_before = 0;
  size_t at_after = 0;
  while (true) {
    auto b = next_accepted_line(before, at_before, matcher);
    auto a = next_accepted_line(after, at_after, matcher);
    // The texts match only when both run out at the same time. An extra accepted line on either
    // side is a difference.
    if (!a && !b) return false;
    // Line feeds are part of the comparison, so an accepted "x\n" and a final "x" with no line
    // feed differ.
    if (!a || !b || *a != *b) return true;
  }
}

// Checks whether any term of a hunk side has text. For kRemoved and kAdded, this tells whether the
// hunk removed lines or added lines.
bool any_non_empty(const Merge<std::string_view>& m) {
  return std::any_of(m.begin(), m.end(), [](std::string_view t) { return !t.empty(); });
}

Merge<std::string> filtered(const Merge<std::string>& contents, const string_pattern::StringMatcher& matcher) {
  // Each term of the merge is reduced to its accepted lines.
  return contents.map([&](const std::string& t) { return matcher.match_lines(t); });
}

bool entry_matches(const Merge<std::string>& before, const Merge<std::string>& after,
                   const string_pattern::StringMatcher& matcher, const tree_merge::MergeOptions& options,
                   DiffLinesKind kind) {
  // The fast path needs both sides resolved, and only kBoth can use it, because it cannot tell
  // added lines from removed ones.
  if (kind == DiffLinesKind::kBoth && before.is_resolved() && after.is_resolved()) {
    return accepted_lines_differ(before.first(), after.first(), matcher);
  }
  // Merging after filtering lets a conflict whose terms differ only in rejected lines resolve into
  // a single text.
  const Merge<std::string> merged_before = files::merge(filtered(before, matcher), options);
  const Merge<std::string> merged_after = files::merge(filtered(after, matcher), options);
  const auto views = [](const Merge<std::string>& m) { return m.map([](const std::string& t) { return std::string_view(t); }); };
  const Merge<std::string_view> lefts = views(merged_before);
  const Merge<std::string_view> rights = views(merged_after);
  files::ConflictDiffHunks hunks = files::conflict_diff_hunks(lefts, rights);
  while (auto hunk = hunks.next()) {
    // Hunks that are the same on both sides are skipped; the first differing hunk that qualifies
    // decides the answer.
    if (hunk->kind != diff::DiffHunkKind::kDifferent) continue;
    switch (kind) {
      case DiffLinesKind::kBoth:
        return true;
      case DiffLinesKind::kRemoved:
        // A removal needs text on the before side of the hunk. A hunk that has text only on the
        // after side does not count.
        if (any_non_empty(hunk->lefts)) return true;
        break;
      case DiffLinesKind::kAdded:
        if (any_non_empty(hunk->rights)) return true;
        break;
    }
  }
  return false;
}

}  // namespace

backend::BackendResult<Merge<std::string>> to_file_content(repo_path::RepoPath path,
                                                           conflicts::MaterializedTreeValue value) {
  using V = conflicts::MaterializedTreeValue;
  const auto one = [](std::string text) { return Merge<std::string>::resolved(std::move(text)); };
  if (auto* file = std::get_if<conflicts::MaterializedFileValue>(&value.value)) {
    // A read failure becomes a read_file error carrying the path and the file's id.
    auto text = file_util::read_all(*file->reader);
    if (!text) {
      return std::unexpected(backend::BackendError::read_file(path.to_owned(), file->id,
                                                              make_error(text.error().message())));
    }
    return one(std::move(*text));
  }
  if (auto* link = std::get_if<V::Symlink>(&value.value)) return one(std::move(link->target));
  if (auto* conflict = std::get_if<conflicts::MaterializedFileConflictValue>(&value.value)) {
    // A conflict yields one text per term.
    return std::move(conflict->contents);
  }
  // Any other value, such as a tree or an absent path, yields one empty text.
  return one(std::string());
}

backend::BackendResult<bool> matches_diff_from_parent(const std::shared_ptr<const store::Store>& store,
                                                      const CompositeIndex& index, const commit::Commit& commit,
                                                      const string_pattern::StringMatcher& text,
                                                      const matchers::Matcher& files, DiffLinesKind kind) {
  auto parents = commit.parents();
  if (!parents) return std::unexpected(std::move(parents.error()));
  // The before side is the merge of all parent trees, and it is not resolved.
  auto from_tree = rewrite::merge_commit_trees_no_resolve_without_repo(store, index, *parents);
  if (!from_tree) return std::unexpected(std::move(from_tree.error()));
  const merged_tree::MergedTree to_tree = commit.tree();
  std::unique_ptr<tree_diff::TreeDiffStream> diff =
      tree_diff::stream_without_trees(from_tree->diff_stream_internal(to_tree, files));
  const conflict_labels::ConflictLabels no_labels;
  while (auto entry = diff->next()) {
    // An entry can carry an error in place of its values; the first such error ends the whole
    // check.
    if (!entry->values) return std::unexpected(std::move(entry->values.error()));
    auto before = tree_merge::resolve_file_values(store, entry->path, std::move(entry->values->before));
    if (!before) return std::unexpected(std::move(before.error()));
    // When resolving the before side makes it equal to the after side, the path has no change to
    // compare.
    if (*before == entry->values->after) continue;
    auto before_value = conflicts::materialize_tree_value(*store, entry->path, std::move(*before), no_labels);
    // Both sides are materialized before either result is checked.
    auto after_value = conflicts::materialize_tree_value(*store, entry->path, entry->values->after, no_labels);
    if (!before_value) return std::unexpected(std::move(before_value.error()));
    if (!after_value) return std::unexpected(std::move(after_value.error()));
    auto before_text = to_file_content(entry->path, std::move(*before_value));
    if (!before_text) return std::unexpected(std::move(before_text.error()));
    auto after_text = to_file_content(entry->path, std::move(*after_value));
    if (!after_text) return std::unexpected(std::move(after_text.error()));
    // The first matching path is enough; later paths are not read.
    if (entry_matches(*before_text, *after_text, text, store->merge_options(), kind)) return true;
  }
  return false;
}

}  // namespace vz_lib::default_index
