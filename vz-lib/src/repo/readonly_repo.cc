/*
 * Read-only repository at one operation. Change-id queries go through a change-id index that is
 * built once, over this view's heads, and then reused. `reload_at` loads another operation through
 * the loader that was copied into the repo. `start_transaction` hands the transaction a shared
 * pointer to this repo. `resolve_change_id_by_prefix` is shared with `MutableRepo`, so both repos
 * resolve a full change id by the same rule.
 */
#include "vz_lib/repo.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {

// The full id is used as a prefix, and only a single match counts; no match or an ambiguous one
// yields `nullopt`, and index errors pass through.
index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id_by_prefix(
    const index::ChangeIdIndex& change_id_index, const ChangeId& change_id) {
  auto resolved = change_id_index.resolve_prefix(object_id::HexPrefix::from_id(change_id));
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  using Kind = object_id::PrefixResolution<index::ResolvedChangeTargets>::Kind;
  if (resolved->kind() != Kind::kSingleMatch) return std::nullopt;
  return std::move(*resolved).value();
}

ReadonlyRepo::ReadonlyRepo(RepoLoader loader, operation::Operation operation, view::View view,
                           std::shared_ptr<const index::ReadonlyIndex> index)
    : loader_(std::move(loader)), operation_(std::move(operation)), view_(std::move(view)), index_(std::move(index)) {}

const index::ChangeIdIndex& ReadonlyRepo::change_id_index() const {
  // `call_once` builds the index on the first query, once even under concurrent callers, and every
  // later call reuses it.
  std::call_once(change_id_index_once_, [this] {
    const auto& heads = view_.store_view().head_ids;
    const std::vector<CommitId> head_ids(heads.begin(), heads.end());
    change_id_index_ = index_->change_id_index(head_ids);
  });
  return *change_id_index_;
}

index::IndexResult<std::optional<index::ResolvedChangeTargets>> ReadonlyRepo::resolve_change_id(
    const ChangeId& change_id) const {
  return resolve_change_id_by_prefix(change_id_index(), change_id);
}

index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> ReadonlyRepo::resolve_change_id_prefix(
    const object_id::HexPrefix& prefix) const {
  return change_id_index().resolve_prefix(prefix);
}

index::IndexResult<size_t> ReadonlyRepo::shortest_unique_change_id_prefix_len(const ChangeId& change_id) const {
  return change_id_index().shortest_unique_prefix_len(change_id);
}

RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> ReadonlyRepo::reload_at(const operation::Operation& op) const {
  return loader_.load_at(op);
}

transaction::Transaction ReadonlyRepo::start_transaction() const {
  // `shared_from_this` needs this repo to be owned by a `shared_ptr`, as `finish_load` creates it.
  return transaction::Transaction(shared_from_this());
}

}  // namespace vz_lib::repo
