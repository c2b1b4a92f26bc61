// User expressions resolved against a repository, and their evaluation.
#include <unordered_map>

#include "vz_lib/error_value.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/revset_optimize.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/store.h"

namespace vz_lib::revset {

namespace {

using R = ResolvedRevsetExpression;
using U = UserRevsetExpression;
using ResolveResult = std::expected<ResolvedExpressionPtr, RevsetResolutionError>;
using RefKind = RevsetCommitRef::Kind;

// Only the added terms of the merge contribute, and absent terms are skipped. A conflicted target
// (base removed, a and b added) appends both a and b.
void append_added_ids(const op_store::RefTarget& target, std::vector<CommitId>& out) {
  for (const auto& term : target.as_merge().adds()) {
    if (term) out.push_back(*term);
  }
}

// Folds a lowered user expression, node by node, into a resolved expression. A stack of
// repositories loaded by at_operation decides which repository each symbol is looked up in.
class ExpressionSymbolResolver {
 public:
  ExpressionSymbolResolver(const repo::Repo& base_repo, const SymbolResolver& symbol_resolver)
      : base_repo_(base_repo), symbol_resolver_(symbol_resolver) {}

  // present() turns only "no such revision" and "missing working copy" into none(). Every other
  // error passes through, so `present(ab)` still reports an ambiguous prefix and `present("")`
  // still reports the empty string.
  ResolveResult fold_expression(const U& node) {
    if (node.is(ExprKind::kPresent)) {
      ResolveResult folded = fold_expression(*node.child(0));
      if (folded) return folded;
      const auto kind = folded.error().kind;
      if (kind == RevsetResolutionError::Kind::kNoSuchRevision ||
          kind == RevsetResolutionError::Kind::kWorkspaceMissingWorkingCopy) {
        // For example, `present(nope) & a@` becomes Intersection(None, Commits([c1])).
        return R::none();
      }
      return folded;
    }
    return fold_child_expression_state(node);
  }

  // A large expression resolves each distinct symbol once, in the base
  // repository, and shares its node wherever it is repeated.
  void share_repeated_symbols() { share_symbols_ = true; }

 private:
  // Returns the repository of the innermost enclosing at_operation, or the base repository outside
  // any at_operation.
  const repo::Repo& current() const { return repo_stack_.empty() ? base_repo_ : *repo_stack_.back(); }

  // A node repeated in the tree (lowering shares the repeats of a name in
  // a long list) is looked up by its address before its name is hashed.
  ResolveResult fold_commit_ref_shared(const U& node) {
    const RevsetCommitRef& ref = node.commit_ref();
    // Sharing is off inside at_operation because `symbols_` is keyed by name only, and one name
    // can resolve to different commits at another operation. Non-symbol refs are never shared.
    if (!share_symbols_ || !repo_stack_.empty() || ref.kind != RefKind::kSymbol) return fold_commit_ref(ref);
    // Looking up the node's address first skips hashing the name for a node already seen.
    if (const auto it = symbol_nodes_.find(&node); it != symbol_nodes_.end()) return it->second;
    if (const auto it = symbols_.find(ref.name); it != symbols_.end()) {
      symbol_nodes_.emplace(&node, it->second);
      return it->second;
    }
    // Failures are not stored. Each occurrence of a failing name is resolved again, which matters
    // under present(), where the error becomes none() and the fold goes on.
    ResolveResult folded = fold_commit_ref(ref);
    if (folded) {
      symbols_.emplace(ref.name, *folded);
      symbol_nodes_.emplace(&node, *folded);
    }
    return folded;
  }

  ResolveResult fold_child_expression_state(const U& node) {
    // Commit refs and at_operation need the repository. Every other node is rebuilt from its
    // folded children.
    if (node.is(ExprKind::kCommitRef)) return fold_commit_ref_shared(node);
    if (node.is(ExprKind::kAtOperation)) return fold_at_operation(node.operation(), *node.child(0));
    // child_count must not exceed three, the size of this array. Slots past the node's child count
    // stay null.
    std::array<ResolvedExpressionPtr, 3> children;
    for (int i = 0; i < child_count(node.kind()); ++i) {
      ResolveResult folded = fold_expression(*node.child(i));
      // The first failing child ends the fold, and later children are not resolved.
      if (!folded) return folded;
      children[i] = std::move(*folded);
    }
    return R::converted(node, std::move(children));
  }

  // The operation is resolved against the current repository's base. Inside a nested at_operation,
  // "@" therefore names the enclosing operation, not the head operation.
  ResolveResult fold_at_operation(const std::string& operation, const U& candidates) {
    const repo::ReadonlyRepo& base = current().base_repo();
    auto op = op_walk::resolve_op_with_repo(base, operation);
    // Failures to find or load the operation become kOther errors. Their message is the inner
    // error's text, such as "No operation ID matching ...".
    if (!op) return std::unexpected(RevsetResolutionError::other(to_error_ptr(std::move(op.error()))));
    auto loaded = base.reload_at(*op);
    if (!loaded) return std::unexpected(RevsetResolutionError::other(to_error_ptr(std::move(loaded.error()))));
    // The loaded repository must be on the stack while `candidates` is folded, so that its symbols
    // resolve at that operation.
    repo_stack_.push_back(std::move(*loaded));
    ResolveResult folded = fold_expression(candidates);
    // The heads are read before the pop, while the loaded repository is still current. Example:
    // `at_operation(@-, main)` gives WithinVisibility(Commits([c1]), [c1]).
    const auto& heads = current().view().store_view().head_ids;
    std::vector<CommitId> visible_heads(heads.begin(), heads.end());
    // The pop comes before the error check, so the stack is popped even when folding failed.
    repo_stack_.pop_back();
    if (!folded) return folded;
    return R::within(ExprKind::kWithinVisibility, std::move(*folded), std::move(visible_heads));
  }

  ResolveResult fold_commit_ref(const RevsetCommitRef& ref) {
    const repo::Repo& repo = current();
    const op_store::View& view = repo.view().store_view();
    std::vector<CommitId> ids;
    switch (ref.kind) {
      case RefKind::kWorkspaceWorkingCopy: {
        // A missing workspace is one of the two errors that present() turns into none().
        const auto it = view.wc_commit_ids.find(ref.name);
        if (it == view.wc_commit_ids.end()) {
          return std::unexpected(
              RevsetResolutionError::simple(RevsetResolutionError::Kind::kWorkspaceMissingWorkingCopy, ref.name));
        }
        ids.push_back(it->second);
        break;
      }
      case RefKind::kWorkingCopies:
        // The ids follow the map's order by workspace name. Workspaces "b" at c2 and "a" at c1
        // give c1 then c2.
        for (const auto& [_, id] : view.wc_commit_ids) ids.push_back(id);
        break;
      case RefKind::kSymbol: {
        auto id = symbol_resolver_.resolve_symbol(repo, ref.name);
        if (!id) return std::unexpected(std::move(id.error()));
        ids.push_back(std::move(*id));
        break;
      }
      case RefKind::kRemoteSymbol: {
        auto id = resolve_remote_symbol(repo, ref.name, ref.remote);
        if (!id) return std::unexpected(std::move(id.error()));
        ids.push_back(std::move(*id));
        break;
      }
      case RefKind::kChangeIdPrefix: {
        // Three outcomes: an error ends the fold, no match leaves `ids` empty, and a match
        // contributes only its visible commits. For example, change_id(xyz) drops hidden a and
        // keeps b and c.
        auto targets = symbol_resolver_.change_prefix_resolver().try_resolve(repo, ref.prefix());
        if (!targets) return std::unexpected(std::move(targets.error()));
        if (*targets) {
          for (const auto& [id, state] : (*targets)->targets) {
            if (state == index::ResolvedChangeState::kVisible) ids.push_back(id);
          }
        }
        break;
      }
      case RefKind::kCommitIdPrefix: {
        auto id = symbol_resolver_.commit_prefix_resolver().try_resolve(repo, ref.prefix());
        if (!id) return std::unexpected(std::move(id.error()));
        // No match yields an empty set rather than an error, so `commit_id(ff)` becomes
        // Commits([]).
        if (*id) ids.push_back(std::move(**id));
        break;
      }
      case RefKind::kBookmarks:
      case RefKind::kTags: {
        const auto& map = ref.kind == RefKind::kBookmarks ? view.local_bookmarks : view.local_tags;
        const string_pattern::StringMatcher matcher = ref.name_expression().to_matcher();
        const auto matches = matcher.filter_btree_map_with(map);
        // The reservation is one id per matching ref, but a conflicted ref appends more than one.
        ids.reserve(matches.size());
        for (const auto& it : matches) append_added_ids(it->second, ids);
        break;
      }
      case RefKind::kRemoteBookmarks:
      case RefKind::kRemoteTags:
        remote_refs(view, ref.kind == RefKind::kRemoteBookmarks ? &op_store::RemoteView::bookmarks
                                                                 : &op_store::RemoteView::tags,
                    ref.remote_ref_filter(), ids);
        break;
    }
    return R::commits(std::move(ids));
  }

  // Filters remotes by `filter.remote`, then refs by `filter.name`. It then walks the merged
  // result and keeps refs in the requested state, or in any state when none is requested.
  static void remote_refs(const op_store::View& view, op_store::RemoteRefSelector selector,
                          const RevsetCommitRef::RemoteRefs& filter, std::vector<CommitId>& ids) {
    const string_pattern::StringMatcher name_matcher = filter.name.to_matcher();
    const string_pattern::StringMatcher remote_matcher = filter.remote.to_matcher();
    // The selected remotes with their selected refs, merged by (name, remote).
    op_store::RemoteViewMap selected;
    for (const auto& remote : remote_matcher.filter_btree_map_with(view.remote_views)) {
      // operator[] adds an entry for every matching remote, even one whose refs all fail the name
      // filter.
      op_store::RemoteView& into = selected[remote->first];
      const op_store::RemoteRefMap& refs = remote->second.*selector;
      for (const auto& it : name_matcher.filter_btree_map_with(refs)) (into.*selector).insert(*it);
    }
    // Example: dev@origin, main@origin and main@upstream flatten in (name, remote) order and give
    // c3, c1, c2.
    op_store::FlattenedRemoteRefs joined = op_store::flatten_remote_refs(selected, selector);
    while (auto item = joined.next()) {
      const op_store::RemoteRef& remote_ref = *item->second;
      // The two state enums are different types, so they are compared by their underlying values.
      // With no state filter, every ref is kept.
      if (filter.remote_ref_state &&
          static_cast<uint8_t>(*filter.remote_ref_state) != static_cast<uint8_t>(remote_ref.state)) {
        continue;
      }
      append_added_ids(remote_ref.target, ids);
    }
  }

  // The remote tag is tried before the remote bookmark, so a tag shadows a bookmark of the same
  // name and remote. An error from either lookup is returned at once. When neither exists, close
  // names are gathered for the full `name@remote` text.
  static std::expected<CommitId, RevsetResolutionError> resolve_remote_symbol(const repo::Repo& repo,
                                                                             const std::string& name,
                                                                             const std::string& remote) {
    const op_store::RemoteRefSymbol symbol{name, remote};
    const std::string text = format_remote_symbol(name, remote);
    auto tag = to_resolved_ref("remote_tag", text, repo.view().get_remote_tag(symbol).target);
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (*tag) return std::move(**tag);
    auto bookmark = to_resolved_ref("remote_bookmark", text, repo.view().get_remote_bookmark(symbol).target);
    if (!bookmark) return std::unexpected(std::move(bookmark.error()));
    if (*bookmark) return std::move(**bookmark);
    // `text` contains '@', so synced remote refs are among the candidates.
    return std::unexpected(make_no_such_symbol_error(repo, text));
  }

  const repo::Repo& base_repo_;
  // Holds one repository per enclosing at_operation, innermost last.
  std::vector<std::shared_ptr<const repo::ReadonlyRepo>> repo_stack_;
  const SymbolResolver& symbol_resolver_;
  bool share_symbols_ = false;
  // Keyed by the names in the expression being resolved, which outlives this.
  std::unordered_map<std::string_view, ResolvedExpressionPtr> symbols_;
  // Maps a node's address to its resolved result, so a repeated node reuses that result without
  // hashing its name.
  std::unordered_map<const U*, ResolvedExpressionPtr> symbol_nodes_;
};

// From this size on, sharing repeated symbols saves more than its table costs.
constexpr uint32_t kSharedSymbolsTreeSize = 64;

}  // namespace

// Symbol sharing is turned on once the tree has at least kSharedSymbolsTreeSize nodes.
std::expected<ResolvedExpressionPtr, RevsetResolutionError> resolve_user_expression(
    const UserRevsetExpression& expression, const repo::Repo& repo, const SymbolResolver& symbol_resolver) {
  ExpressionSymbolResolver resolver(repo, symbol_resolver);
  if (expression.tree_size() >= kSharedSymbolsTreeSize) resolver.share_repeated_symbols();
  return resolver.fold_expression(expression);
}

std::expected<std::unique_ptr<Revset>, RevsetEvaluationError> evaluate(ResolvedExpressionPtr expression,
                                                                       const repo::Repo& repo) {
  // The tree is optimized first, then converted to the index engine's form using the repository's
  // current heads and root commit.
  expression = optimize(std::move(expression));
  const auto& head_set = repo.view().store_view().head_ids;
  const std::vector<CommitId> heads(head_set.begin(), head_set.end());
  const CommitId& root = repo.store()->root_commit_id();
  const VisibilityResolutionContext context{{}, heads, &root, repo.view().heads_normalized()};
  ResolvedExpression::Ptr engine_form = context.resolve(*expression);
  // The resolved tree is released before the index evaluates. Only `engine_form` is used from here
  // on.
  expression.reset();
  return repo.index().evaluate_revset(*engine_form, repo.store());
}

std::expected<std::unique_ptr<Revset>, RevsetEvaluationError> walk_revs(const repo::Repo& repo,
                                                                        std::vector<CommitId> wanted,
                                                                        std::vector<CommitId> unwanted) {
  // Unwanted commits are the range's start and wanted commits its end. With no unwanted ids this
  // gives Range(Commits([]), Commits([wanted]), ...).
  return evaluate(R::range(R::commits(std::move(unwanted)), R::commits(std::move(wanted))), repo);
}

}  // namespace vz_lib::revset
