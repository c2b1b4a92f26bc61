// Symbols to commits: tags, bookmarks, commit-id and change-id prefixes.
#include <charconv>

#include "vz_lib/error_value.h"
#include "util/hex_util.h"
#include "vz_lib/id_prefix.h"
#include "vz_lib/revset_resolve.h"

namespace vz_lib::revset {

namespace {

using Kind = RevsetResolutionError::Kind;
using ResolutionKind = object_id::PrefixResolution<CommitId>::Kind;

// Wraps an index failure as an "other" resolution error, so a broken index is reported instead of
// being taken as "symbol not found".
RevsetResolutionError index_error(index::IndexError e) { return RevsetResolutionError::other(to_error_ptr(std::move(e))); }
// Same wrapping for a failure to load the disambiguation indexes.
RevsetResolutionError load_error(id_prefix::IdPrefixIndexLoadError e) {
  return RevsetResolutionError::other(to_error_ptr(std::move(e)));
}

// Looks the symbol up as a local tag. A missing tag gives nullopt, so the next resolver is tried.
// A conflicted tag gives a kConflictedRef error labelled "tag".
class TagResolver final : public PartialSymbolResolver {
 public:
  ResolutionResult resolve_symbol(const repo::Repo& repo, std::string_view symbol) const override {
    return to_resolved_ref("tag", symbol, repo.view().get_local_tag(symbol));
  }
};

// Same as the tag lookup, but for local bookmarks. SymbolResolver tries tags first, so a name that
// is both a tag and a bookmark resolves to the tag.
class BookmarkResolver final : public PartialSymbolResolver {
 public:
  ResolutionResult resolve_symbol(const repo::Repo& repo, std::string_view symbol) const override {
    return to_resolved_ref("bookmark", symbol, repo.view().get_local_bookmark(symbol));
  }
};

// A decimal u64 with an optional leading "+"; digits only, no overflow.
std::optional<uint64_t> read_offset(std::string_view text) {
  // The sign is stripped before the empty check, so "+" alone is rejected and "+3" gives 3. Only
  // one "+" is removed, so "++3" fails the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  // Every remaining character must be a digit, so text such as "-1", "3 " or "0x1" is rejected.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars fails with result_out_of_range above 2^64-1, e.g. "18446744073709551616", which
  // gives nullopt. The end check also requires the whole text to be consumed.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// A resolved merge with no target (the ref is absent) gives nullopt, meaning "not this kind of
// symbol". A resolved target gives its commit. A conflict gives an error that lists every present
// add term, skips absent ones, and records kind ("tag" or "bookmark") as ref_kind.
ResolutionResult to_resolved_ref(std::string_view kind, std::string_view symbol, const op_store::RefTarget& target) {
  const auto& merge = target.as_merge();
  if (merge.is_resolved()) {
    if (!merge.first()) return std::nullopt;
    return *merge.first();
  }
  RevsetResolutionError error = RevsetResolutionError::simple(Kind::kConflictedRef, std::string(symbol));
  error.ref_kind = kind;
  for (const auto& term : merge.adds()) {
    if (term) error.targets.push_back(*term);
  }
  return std::unexpected(std::move(error));
}

// When the context has a disambiguation set, its index is asked first. A single match there is
// accepted only if repo's own index has the id; otherwise the result is nullopt with no fallback.
// An ambiguous match is an error. No match falls through to the full index.
ResolutionResult CommitPrefixResolver::try_resolve(const repo::Repo& repo, const HexPrefix& prefix) const {
  if (context_ && context_->disambiguation()) {
    auto indexes = context_->disambiguation()->indexes(context_repo_);
    if (!indexes) return std::unexpected(load_error(std::move(indexes.error())));
    const auto found = (*indexes)->commit_index.resolve_prefix<false>((*indexes)->commit_change_ids, prefix);
    if (found.kind() == ResolutionKind::kSingleMatch) {
      // The disambiguation indexes come from context_repo_, so the id is still checked against
      // repo, the repository being queried.
      auto has = repo.index().has_id(found.value());
      if (!has) return std::unexpected(index_error(std::move(has.error())));
      if (!*has) return std::nullopt;
      return found.value();
    }
    if (found.kind() == ResolutionKind::kAmbiguousMatch) {
      return std::unexpected(RevsetResolutionError::simple(Kind::kAmbiguousCommitIdPrefix, prefix.hex()));
    }
  }
  // Reached when there is no disambiguation context, or when the disambiguation index matched
  // nothing.
  auto found = repo.index().resolve_commit_id_prefix(prefix);
  if (!found) return std::unexpected(index_error(std::move(found.error())));
  switch (found->kind()) {
    case ResolutionKind::kSingleMatch:
      return found->value();
    case ResolutionKind::kAmbiguousMatch:
      return std::unexpected(RevsetResolutionError::simple(Kind::kAmbiguousCommitIdPrefix, prefix.hex()));
    case ResolutionKind::kNoMatch:
      break;
  }
  return std::nullopt;
}

// Text that is not a valid hex prefix gives nullopt, leaving the symbol to later resolvers.
ResolutionResult CommitPrefixResolver::resolve_symbol(const repo::Repo& repo, std::string_view symbol) const {
  const auto prefix = HexPrefix::try_from_hex(symbol);
  if (!prefix) return std::nullopt;
  return try_resolve(repo, *prefix);
}

// Mirrors the commit-prefix lookup, but for change ids. A single disambiguation match is expanded
// into its targets through repo.resolve_change_id, and an ambiguous prefix is reported in
// reverse-hex form.
ChangePrefixResolver::TargetsResult ChangePrefixResolver::try_resolve(const repo::Repo& repo,
                                                                      const HexPrefix& prefix) const {
  using ChangeKind = object_id::PrefixResolution<ChangeId>::Kind;
  // One lambda serves both lookup paths, so both report the same error kind and text.
  const auto ambiguous = [&] {
    return std::unexpected(RevsetResolutionError::simple(Kind::kAmbiguousChangeIdPrefix, prefix.reverse_hex()));
  };
  if (context_ && context_->disambiguation()) {
    auto indexes = context_->disambiguation()->indexes(context_repo_);
    if (!indexes) return std::unexpected(load_error(std::move(indexes.error())));
    const auto found = (*indexes)->change_index.resolve_prefix<true>((*indexes)->commit_change_ids, prefix);
    if (found.kind() == ChangeKind::kSingleMatch) {
      auto targets = repo.resolve_change_id(found.value());
      if (!targets) return std::unexpected(index_error(std::move(targets.error())));
      return std::move(*targets);
    }
    if (found.kind() == ChangeKind::kAmbiguousMatch) return ambiguous();
  }
  auto found = repo.resolve_change_id_prefix(prefix);
  if (!found) return std::unexpected(index_error(std::move(found.error())));
  switch (found->kind()) {
    case object_id::PrefixResolution<index::ResolvedChangeTargets>::Kind::kSingleMatch:
      return std::move(*found).value();
    case object_id::PrefixResolution<index::ResolvedChangeTargets>::Kind::kAmbiguousMatch:
      return ambiguous();
    case object_id::PrefixResolution<index::ResolvedChangeTargets>::Kind::kNoMatch:
      break;
  }
  return std::nullopt;
}

// "prefix/n" picks targets[n] whatever its visibility; e.g. with three targets, "/2" picks the
// third and "/3" gives nullopt. Without an offset, only visible targets count: one gives its
// commit, none gives nullopt, several give kDivergentChangeId.
ResolutionResult ChangePrefixResolver::resolve_symbol(const repo::Repo& repo, std::string_view symbol) const {
  std::string_view prefix_text = symbol;
  std::optional<uint64_t> offset;
  // The split is at the first slash. An empty prefix such as "/2", or a bad offset such as
  // "abc/x", gives nullopt rather than an error.
  if (const size_t slash = symbol.find('/'); slash != std::string_view::npos) {
    prefix_text = symbol.substr(0, slash);
    offset = read_offset(symbol.substr(slash + 1));
    if (prefix_text.empty() || !offset) return std::nullopt;
  }
  const auto prefix = HexPrefix::try_from_reverse_hex(prefix_text);
  if (!prefix) return std::nullopt;
  auto resolved = try_resolve(repo, *prefix);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const auto& targets = (*resolved)->targets;
  if (offset) {
    if (*offset >= targets.size()) return std::nullopt;
    return targets[*offset].first;
  }
  // Each visible commit keeps its position i in targets, so the divergence error lists indexes
  // that work with the "/n" form.
  std::vector<std::pair<uint64_t, CommitId>> visible;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].second == index::ResolvedChangeState::kVisible) visible.emplace_back(i, targets[i].first);
  }
  if (visible.empty()) return std::nullopt;
  if (visible.size() == 1) return visible.front().second;
  RevsetResolutionError error = RevsetResolutionError::simple(Kind::kDivergentChangeId, std::string(symbol));
  error.visible_targets = std::move(visible);
  return std::unexpected(std::move(error));
}

// Both prefix resolvers share the same context. Each extension's partial resolvers are appended in
// extension order, which is the order resolve_symbol tries them.
SymbolResolver::SymbolResolver(const repo::Repo& repo,
                               std::span<const std::shared_ptr<const SymbolResolverExtension>> extensions,
                               const DisambiguationContext* context)
    : commit_prefix_(repo, context), change_prefix_(repo, context) {
  for (const auto& extension : extensions) {
    for (auto& r : extension->make_partial_resolvers(repo)) extension_resolvers_.push_back(std::move(r));
  }
}

// Tries tags, bookmarks, commit prefixes, change prefixes, then extension resolvers, stopping at
// the first that yields a commit or an error. If all give nullopt, a no-such-symbol error is
// built.
std::expected<CommitId, RevsetResolutionError> SymbolResolver::resolve_symbol(const repo::Repo& repo,
                                                                             std::string_view symbol) const {
  // An empty symbol is rejected before any lookup.
  if (symbol.empty()) return std::unexpected(RevsetResolutionError::simple(Kind::kEmptyString));
  // These resolvers hold no state, so one static instance serves every call.
  static const TagResolver kTags;
  static const BookmarkResolver kBookmarks;
  // An error stops the search as firmly as a match does. For example, a conflicted tag blocks a
  // same-named bookmark or prefix lookup.
  const auto decided = [](const ResolutionResult& r) { return !r || r->has_value(); };
  const auto finish = [](ResolutionResult r) -> std::expected<CommitId, RevsetResolutionError> {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(**r);
  };
  if (auto r = kTags.resolve_symbol(repo, symbol); decided(r)) return finish(std::move(r));
  if (auto r = kBookmarks.resolve_symbol(repo, symbol); decided(r)) return finish(std::move(r));
  if (auto r = commit_prefix_.resolve_symbol(repo, symbol); decided(r)) return finish(std::move(r));
  if (auto r = change_prefix_.resolve_symbol(repo, symbol); decided(r)) return finish(std::move(r));
  for (const auto& extension : extension_resolvers_) {
    if (auto r = extension->resolve_symbol(repo, symbol); decided(r)) return finish(std::move(r));
  }
  return std::unexpected(make_no_such_symbol_error(repo, format_symbol(symbol)));
}

}  // namespace vz_lib::revset
