// User expressions resolved against one repository: symbols through tags,
// bookmarks, commit-id and change-id prefixes and extensions; commit
// references; operations through at_operation; the resolution error with
// close names as hints; and the evaluation of a resolved expression.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/repo.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_engine.h"
#include "vz_lib/revset_expression.h"
#include "vz_lib/revset_symbol_format.h"

namespace vz_lib::revset {

// A name or reference that does not turn into commits.
//   kNoSuchRevision               "Revision `{name}` doesn't exist" (candidates: close names)
//   kWorkspaceMissingWorkingCopy  "Workspace `{name}` doesn't have a working-copy commit"
//   kEmptyString                  "An empty string is not a valid revision"
//   kAmbiguousCommitIdPrefix      "Commit ID prefix `{name}` is ambiguous"
//   kAmbiguousChangeIdPrefix      "Change ID prefix `{name}` is ambiguous"
//   kDivergentChangeId            "Change ID `{name}` is divergent" (visible_targets)
//   kConflictedRef                "Name `{name}` is conflicted" (ref_kind, targets)
//   kBackend                      "Unexpected error from commit backend", caused by the store's error
//   kOther                        the wrapped error's own text and cause
struct RevsetResolutionError {
  enum class Kind {
    kNoSuchRevision,
    kWorkspaceMissingWorkingCopy,
    kEmptyString,
    kAmbiguousCommitIdPrefix,
    kAmbiguousChangeIdPrefix,
    kDivergentChangeId,
    kConflictedRef,
    kBackend,
    kOther,
  };

  Kind kind;
  std::string name;  // the symbol, workspace or prefix text
  std::vector<std::string> candidates;
  std::vector<std::pair<uint64_t, CommitId>> visible_targets;
  std::string_view ref_kind;  // "tag", "bookmark", "remote_tag", "remote_bookmark"
  std::vector<CommitId> targets;
  ErrorPtr error;  // kBackend, kOther

  static RevsetResolutionError simple(Kind kind, std::string name = {}) { return {kind, std::move(name), {}, {}, {}, {}, {}}; }
  static RevsetResolutionError other(ErrorPtr e) { return {Kind::kOther, {}, {}, {}, {}, {}, std::move(e)}; }

  std::string message() const;
  ErrorPtr source() const;
  // NoSuchRevision { name: "x", candidates: [] }, EmptyString, Other(..), ...
  std::string debug_string() const;
};

using ResolutionResult = std::expected<std::optional<CommitId>, RevsetResolutionError>;

// One way of resolving a symbol: none (ask the next), one commit, or an error.
class PartialSymbolResolver {
 public:
  virtual ~PartialSymbolResolver() = default;
  virtual ResolutionResult resolve_symbol(const repo::Repo& repo, std::string_view symbol) const = 0;
};

// Extra symbol resolvers of an extension set.
class SymbolResolverExtension {
 public:
  virtual ~SymbolResolverExtension() = default;
  virtual std::vector<std::unique_ptr<PartialSymbolResolver>> make_partial_resolvers(const repo::Repo& repo) const = 0;
};

class DisambiguationContext;

// None for an absent target, the id of a normal one, ConflictedRef with the
// added ids of a conflicted one (`symbol` as it is shown).
ResolutionResult to_resolved_ref(std::string_view kind, std::string_view symbol, const op_store::RefTarget& target);

class CommitPrefixResolver {
 public:
  CommitPrefixResolver(const repo::Repo& context_repo, const DisambiguationContext* context)
      : context_repo_(context_repo), context_(context) {}
  ResolutionResult try_resolve(const repo::Repo& repo, const HexPrefix& prefix) const;
  // A hexadecimal symbol; anything else is no match.
  ResolutionResult resolve_symbol(const repo::Repo& repo, std::string_view symbol) const;

 private:
  const repo::Repo& context_repo_;
  const DisambiguationContext* context_;
};

class ChangePrefixResolver {
 public:
  using TargetsResult = std::expected<std::optional<index::ResolvedChangeTargets>, RevsetResolutionError>;

  ChangePrefixResolver(const repo::Repo& context_repo, const DisambiguationContext* context)
      : context_repo_(context_repo), context_(context) {}
  TargetsResult try_resolve(const repo::Repo& repo, const HexPrefix& prefix) const;
  // A reverse-hex prefix, optionally "/" and an offset into the targets.
  ResolutionResult resolve_symbol(const repo::Repo& repo, std::string_view symbol) const;

 private:
  const repo::Repo& context_repo_;
  const DisambiguationContext* context_;
};

// Symbols to one commit: tags, bookmarks, commit-id prefix, change-id
// prefix, then the extensions' resolvers.
class SymbolResolver {
 public:
  SymbolResolver(const repo::Repo& repo, std::span<const std::shared_ptr<const SymbolResolverExtension>> extensions,
                 const DisambiguationContext* context = nullptr);

  std::expected<CommitId, RevsetResolutionError> resolve_symbol(const repo::Repo& repo, std::string_view symbol) const;
  const CommitPrefixResolver& commit_prefix_resolver() const { return commit_prefix_; }
  const ChangePrefixResolver& change_prefix_resolver() const { return change_prefix_; }

 private:
  std::vector<std::unique_ptr<PartialSymbolResolver>> extension_resolvers_;
  CommitPrefixResolver commit_prefix_;
  ChangePrefixResolver change_prefix_;
};

// NoSuchRevision for `name` (already written as a symbol), with the close
// tag and bookmark symbols of the view as candidates; remote refs that are
// tracked and in sync with the local ref count only when `name` holds "@".
RevsetResolutionError make_no_such_symbol_error(const repo::Repo& repo, std::string name);

// Every commit reference resolved in `repo`, at_operation in the
// repository at that operation, present() removed.
std::expected<ResolvedExpressionPtr, RevsetResolutionError> resolve_user_expression(
    const UserRevsetExpression& expression, const repo::Repo& repo, const SymbolResolver& symbol_resolver);

// Optimises `expression`, resolves visibility against `repo`'s view and
// evaluates the engine form with its index.
std::expected<std::unique_ptr<Revset>, RevsetEvaluationError> evaluate(ResolvedExpressionPtr expression,
                                                                       const repo::Repo& repo);
// Ancestors of `wanted` that are not ancestors of `unwanted`.
std::expected<std::unique_ptr<Revset>, RevsetEvaluationError> walk_revs(const repo::Repo& repo,
                                                                        std::vector<CommitId> wanted,
                                                                        std::vector<CommitId> unwanted);

}  // namespace vz_lib::revset
