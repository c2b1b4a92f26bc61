/*
 * Turns resolved filter predicates into per-position test functions that the evaluator runs over
 * candidate positions. Tests of the commit record read the commit through the store using the id
 * at the position. File and diff-line tests use the changed-path index when it covers the
 * position, and otherwise diff the commit against its merged parents. evaluate_predicate builds
 * tests recursively from a predicate tree, turning sets into membership tests and combining
 * children with negation, union and intersection. Malformed trees and unknown kinds stop the
 * process through invariant_failed.
 */
#include "default_index/revset_predicates.h"

#include <fmt/format.h>

#include "default_index/bit_set.h"
#include "default_index/indexes.h"
#include "default_index/revset_diff_lines.h"
#include "default_index/revset_engine.h"
#include "util/invariant.h"
#include "vz_lib/commit.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::default_index {
namespace {

using Filter = revset::RevsetFilterPredicate;
using FilterKind = Filter::Kind;

// Wraps a callable taking the index and a position into a predicate object.
template <typename F>
ToPredicateFnPtr pure(F f) {
  return std::make_unique<PurePredicateFn>(std::move(f));
}

// The commit at a position, read through the store's cache.
std::expected<commit::Commit, RevsetEvaluationError> commit_at(const store::Store& store, const CompositeIndex& index,
                                                               GlobalCommitPosition pos) {
  // A backend failure while reading the commit becomes a backend evaluation error.
  auto commit = store.get_commit(index.commits().entry_by_pos(pos).commit_id());
  if (!commit) return std::unexpected(RevsetEvaluationError::backend(commit.error()));
  return std::move(*commit);
}

// A test of the commit record.
template <typename F>
ToPredicateFnPtr commit_test(std::shared_ptr<const store::Store> store, F f) {
  // The store is captured by shared pointer, so the test keeps it alive after the builder returns.
  return pure([store = std::move(store), f = std::move(f)](const CompositeIndex& index,
                                                          GlobalCommitPosition pos) -> BoolResult {
    auto commit = commit_at(*store, index, pos);
    if (!commit) return std::unexpected(std::move(commit.error()));
    return f(*commit);
  });
}

// The paths the commit at `pos` changed, when the changed-path index
// covers it.
std::optional<std::vector<repo_path::RepoPathBuf>> covered_changed_paths(const CompositeIndex& index,
                                                                         GlobalCommitPosition pos) {
  // Returns nullopt when the changed-path index does not cover `pos`; callers then fall back to
  // diffing.
  return index.changed_path_index().changed_paths(pos);
}

std::expected<std::shared_ptr<const matchers::Matcher>, RevsetEvaluationError> file_matcher(
    const fileset::FilesetExpression& files) {
  auto matcher = files.to_matcher();
  // A fileset that cannot become a matcher is reported as an "other" error carrying its message.
  if (!matcher) return std::unexpected(RevsetEvaluationError::other(make_error(matcher.error().message())));
  return std::shared_ptr<const matchers::Matcher>(std::move(*matcher));
}

}  // namespace

std::string_view subject_of(std::string_view description) {
  // Returns the text up to the first newline, with one trailing carriage return dropped. "Fix
  // bug\r\nbody" gives "Fix bug", and text without a newline is returned whole.
  const size_t lf = description.find('\n');
  if (lf == std::string_view::npos) return description;
  std::string_view line = description.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

backend::BackendResult<bool> has_diff_from_parent(const std::shared_ptr<const store::Store>& store,
                                                  const CompositeIndex& index, const commit::Commit& commit,
                                                  const matchers::Matcher& matcher) {
  auto parents = commit.parents();
  if (!parents) return std::unexpected(std::move(parents.error()));
  // With one parent, equal tree ids mean no file changed. When the matcher takes everything below
  // the root, tree-id inequality alone gives the answer; under a narrower matcher, only a changed
  // tree needs the diff.
  if (parents->size() == 1) {
    const bool unchanged = (*parents)[0].tree_ids() == commit.tree_ids();
    if (matcher.visit(repo_path::RepoPath::root()).kind == matchers::Visit::Kind::kEverythingBelow) {
      return !unchanged;
    }
    if (unchanged) return false;
  }
  // Merges, commits without exactly one parent, and changed single-parent commits under a narrower
  // matcher are compared against the parents' trees, merged without resolving conflicts.
  auto from_tree = rewrite::merge_commit_trees_no_resolve_without_repo(store, index, *parents);
  if (!from_tree) return std::unexpected(std::move(from_tree.error()));
  const merged_tree::MergedTree to_tree = commit.tree();
  std::unique_ptr<tree_diff::TreeDiffStream> diff =
      tree_diff::stream_without_trees(from_tree->diff_stream_internal(to_tree, matcher));
  while (auto entry = diff->next()) {
    if (!entry->values) return std::unexpected(std::move(entry->values.error()));
    // The parents' merged value at the path is resolved before comparing, so a path whose parent
    // sides resolve to exactly the commit's value does not count as changed.
    auto before = tree_merge::resolve_file_values(store, entry->path, std::move(entry->values->before));
    if (!before) return std::unexpected(std::move(before.error()));
    // Returns on the first path that differs and leaves the rest of the diff unread.
    if (!(*before == entry->values->after)) return true;
  }
  return false;
}

std::expected<ToPredicateFnPtr, RevsetEvaluationError> build_predicate_fn(std::shared_ptr<const store::Store> store,
                                                                          const Filter& predicate) {
  switch (predicate.kind) {
    case FilterKind::kParentCount: {
      // The range is half-open: start 2 and end 3 match commits with exactly two parents.
      const revset::ParentsRange range = std::get<revset::ParentsRange>(predicate.payload);
      return pure([range](const CompositeIndex& index, GlobalCommitPosition pos) -> BoolResult {
        const uint32_t n = index.commits().entry_by_pos(pos).num_parents();
        return range.start <= n && n < range.end;
      });
    }
    case FilterKind::kDescription:
    case FilterKind::kSubject:
    case FilterKind::kAuthorName:
    case FilterKind::kAuthorEmail:
    case FilterKind::kCommitterName:
    case FilterKind::kCommitterEmail: {
      // One matcher is shared by the test and its copies; the captured kind picks which commit
      // field it is applied to.
      auto matcher = std::make_shared<const string_pattern::StringMatcher>(
          std::get<string_pattern::StringExpression>(predicate.payload).to_matcher());
      const FilterKind kind = predicate.kind;
      return commit_test(std::move(store), [matcher, kind](const commit::Commit& c) -> BoolResult {
        switch (kind) {
          case FilterKind::kDescription:
            return matcher->is_match(c.description());
          case FilterKind::kSubject:
            return matcher->is_match(subject_of(c.description()));
          case FilterKind::kAuthorName:
            return matcher->is_match(c.author().name);
          case FilterKind::kAuthorEmail:
            return matcher->is_match(c.author().email);
          case FilterKind::kCommitterName:
            return matcher->is_match(c.committer().name);
          // Committer email is the only kind left to reach here.
          default:
            return matcher->is_match(c.committer().email);
        }
      });
    }
    case FilterKind::kAuthorDate:
    case FilterKind::kCommitterDate: {
      const time_util::DatePattern pattern = std::get<time_util::DatePattern>(predicate.payload);
      const bool author = predicate.kind == FilterKind::kAuthorDate;
      return commit_test(std::move(store), [pattern, author](const commit::Commit& c) -> BoolResult {
        // Only the chosen signature's timestamp is compared, the author's or the committer's.
        return pattern.matches((author ? c.author() : c.committer()).timestamp.timestamp);
      });
    }
    case FilterKind::kFile: {
      auto matcher = file_matcher(std::get<fileset::FilesetExpression>(predicate.payload));
      if (!matcher) return std::unexpected(std::move(matcher.error()));
      return pure([store, matcher = std::move(*matcher)](const CompositeIndex& index,
                                                          GlobalCommitPosition pos) -> BoolResult {
        // A covered position needs no commit read: the test passes when any changed path matches.
        if (auto paths = covered_changed_paths(index, pos)) {
          return std::any_of(paths->begin(), paths->end(),
                             [&](const repo_path::RepoPathBuf& p) { return matcher->matches(p); });
        }
        auto commit = commit_at(*store, index, pos);
        if (!commit) return std::unexpected(std::move(commit.error()));
        auto changed = has_diff_from_parent(store, index, *commit, *matcher);
        if (!changed) return std::unexpected(RevsetEvaluationError::backend(changed.error()));
        return *changed;
      });
    }
    case FilterKind::kDiffLines: {
      const auto& diff = std::get<Filter::DiffLines>(predicate.payload);
      auto matcher = file_matcher(diff.files);
      if (!matcher) return std::unexpected(std::move(matcher.error()));
      auto text = std::make_shared<const string_pattern::StringMatcher>(diff.text.to_matcher());
      // The side is converted by static_cast, so the two enums must keep the same numbering.
      const DiffLinesKind kind = static_cast<DiffLinesKind>(diff.side);
      return pure([store, matcher = std::move(*matcher), text, kind](const CompositeIndex& index,
                                                                     GlobalCommitPosition pos) -> BoolResult {
        std::unique_ptr<matchers::Matcher> narrowed;
        // With covered paths, the matcher is narrowed to the changed paths it accepts. A commit
        // with none of them fails without being read.
        if (auto paths = covered_changed_paths(index, pos)) {
          std::vector<repo_path::RepoPathBuf> kept;
          for (auto& p : *paths) {
            if (matcher->matches(p)) kept.push_back(std::move(p));
          }
          if (kept.empty()) return false;
          narrowed = std::make_unique<matchers::FilesMatcher>(kept);
        }
        auto commit = commit_at(*store, index, pos);
        if (!commit) return std::unexpected(std::move(commit.error()));
        // Without coverage, the original fileset matcher is used as it stands.
        auto found = matches_diff_from_parent(store, index, *commit, *text, narrowed ? *narrowed : *matcher, kind);
        if (!found) return std::unexpected(RevsetEvaluationError::backend(found.error()));
        return *found;
      });
    }
    case FilterKind::kHasConflict:
      return commit_test(std::move(store),
                         [](const commit::Commit& c) -> BoolResult { return c.tree_ids().num_sides() > 1; });
    case FilterKind::kSigned:
      // Only the presence of a secure signature is tested; nothing here verifies it.
      return commit_test(std::move(store),
                         [](const commit::Commit& c) -> BoolResult { return c.secure_sig().has_value(); });
    case FilterKind::kExtension: {
      auto extension = std::get<std::shared_ptr<const revset::FilterExtension>>(predicate.payload);
      return commit_test(std::move(store), [extension](const commit::Commit& c) -> BoolResult {
        return extension->matches_commit(c);
      });
    }
  }
  // Reached only for a kind the switch does not handle.
  invariant_failed("unknown filter kind");
}

EvalResult<ToPredicateFnPtr> EvaluationContext::evaluate_predicate(const ResolvedPredicateExpression& e) const {
  using PKind = ResolvedPredicateExpression::Kind;
  // A missing child is an invariant failure, not an evaluation error.
  const auto operand = [&](size_t i) -> EvalResult<ToPredicateFnPtr> {
    if (i >= e.children.size() || !e.children[i]) invariant_failed("predicate without its operand");
    return evaluate_predicate(*e.children[i]);
  };
  switch (e.kind) {
    case PKind::kFilter:
      if (!e.filter) invariant_failed("filter predicate without its filter");
      return build_predicate_fn(store_, *e.filter);
    case PKind::kDivergent: {
      const CompositeCommitIndex commits = index_->commits();
      // The bitset covers every indexed commit and is marked from the visible heads once. The
      // returned test shares it, so ancestor marking resumes where earlier calls stopped.
      auto reachable = std::make_shared<AncestorsBitSet>(commits.num_commits());
      auto heads = revset_for_commit_ids(e.visible_heads);
      if (!heads) return std::unexpected(std::move(heads.error()));
      for (GlobalCommitPosition head : *heads) reachable->mark_head(head);
      return pure([reachable](const CompositeIndex& index, GlobalCommitPosition pos) -> BoolResult {
        const CompositeCommitIndex commits = index.commits();
        // The commit's full change id, used as a prefix, must resolve to that single change; the
        // match lists every indexed commit with it.
        auto change = commits.resolve_change_id_prefix(HexPrefix::from_id(commits.entry_by_pos(pos).change_id()));
        if (change.kind() != PrefixResolution<std::pair<ChangeId, GlobalPositions>>::Kind::kSingleMatch) {
          invariant_failed("an indexed change id resolves to one change");
        }
        const GlobalPositions& positions = change.value().second;
        // Extends the ancestor marking from the heads down to the last listed position before the
        // commits are checked.
        reachable->visit_until(commits, positions.back());
        size_t visible = 0;
        for (GlobalCommitPosition p : positions) visible += reachable->is_marked(p) ? 1 : 0;
        // Divergent means at least two visible commits share the change. Commits at 12 and 40,
        // both reachable from a head, give 2 and pass; if 40 is hidden, only one counts and the
        // test fails.
        return visible >= 2;
      });
    }
    case PKind::kSet: {
      if (!e.set) invariant_failed("set predicate without its set");
      auto set = evaluate(*e.set);
      if (!set) return std::unexpected(std::move(set.error()));
      // The evaluated set itself serves as the test, answering membership for each position.
      return ToPredicateFnPtr(std::move(*set));
    }
    case PKind::kNotIn: {
      auto inner = operand(0);
      // An error from the operand is passed up unchanged.
      if (!inner) return inner;
      return std::make_unique<NotInPredicate>(std::move(*inner));
    }
    case PKind::kUnion:
    case PKind::kIntersection: {
      auto p1 = operand(0);
      if (!p1) return p1;
      auto p2 = operand(1);
      if (!p2) return p2;
      // Both operands are built before they are combined, and an error in either returns early.
      return std::make_unique<SetOpPredicate>(e.kind == PKind::kUnion ? SetOp::kUnion : SetOp::kIntersection,
                                              std::move(*p1), std::move(*p2));
    }
  }
  invariant_failed("unknown predicate kind");
}

}  // namespace vz_lib::default_index
