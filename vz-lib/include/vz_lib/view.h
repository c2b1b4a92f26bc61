// The in-memory view of a repository's refs at one operation: lookups that
// give the shared absent values when nothing is found, listings of remote
// refs ordered by symbol, and every commit id the view mentions.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vz_lib/op_store.h"

namespace vz_lib::view {

using op_store::CommitId;
using op_store::RefTarget;
using op_store::RemoteRef;
using op_store::RemoteRefSymbol;

// Wraps one view record unchanged; immutable, so any number of threads may
// query it at once. References it returns borrow from it (or are the shared
// absent values, which live for the whole run).
class View {
 public:
  explicit View(op_store::View record) : data_(std::move(record)) { index_names(); }
  View(const View& other) : data_(other.data_), heads_normalized_(other.heads_normalized_) { index_names(); }
  View& operator=(const View& other) {
    if (this != &other) *this = View(other);
    return *this;
  }
  View(View&&) = default;
  View& operator=(View&&) = default;

  const op_store::View& store_view() const { return data_; }
  op_store::View into_store_view() && {
    names_.reset();
    return std::move(data_);
  }
  // For the transaction that owns this copy of the view; from then on the
  // lookups by name read the record's maps.
  op_store::View& mutable_store_view() {
    names_.reset();
    return data_;
  }

  // Whether the head set is known to hold only heads (no head an ancestor
  // of another); set once the heads have been reduced through the index.
  bool heads_normalized() const { return heads_normalized_; }
  void set_heads_normalized(bool normalized) { heads_normalized_ = normalized; }

  // The target of a local bookmark or tag, else RefTarget::absent_ref().
  const RefTarget& get_local_bookmark(std::string_view name) const;
  const RefTarget& get_local_tag(std::string_view name) const;
  // The remote ref of the symbol, else RemoteRef::absent_ref(). Bookmarks
  // and tags of a remote are looked up apart.
  const RemoteRef& get_remote_bookmark(RemoteRefSymbol symbol) const;
  const RemoteRef& get_remote_tag(RemoteRefSymbol symbol) const;
  // Every remote bookmark (tag) of every remote, by (name, remote).
  op_store::FlattenedRemoteRefs all_remote_bookmarks() const {
    return op_store::flatten_remote_refs(data_.remote_views, &op_store::RemoteView::bookmarks);
  }
  op_store::FlattenedRemoteRefs all_remote_tags() const {
    return op_store::flatten_remote_refs(data_.remote_views, &op_store::RemoteView::tags);
  }

  // Hands `visit` every commit id the view mentions, duplicates included, in
  // this order: the heads (in set order), the present terms of the local
  // bookmarks and tags, of each remote's bookmarks then tags, of the git refs
  // and of the git HEAD (names in order, terms in stored order), then each
  // workspace's working-copy commit. `visit` returns false to stop early;
  // the result is whether the walk ran to its end.
  template <typename Visit>
  bool all_referenced_commit_ids(Visit&& visit) const {
    const auto terms = [&](const RefTarget& target) {
      for (const auto& term : target.as_merge()) {
        if (term && !visit(*term)) return false;
      }
      return true;
    };
    const auto targets = [&](const auto& map, auto&& target_of) {
      for (const auto& [_, value] : map) {
        if (!terms(target_of(value))) return false;
      }
      return true;
    };
    const auto self = [](const RefTarget& t) -> const RefTarget& { return t; };
    const auto remote = [](const RemoteRef& r) -> const RefTarget& { return r.target; };
    for (const auto& id : data_.head_ids) {
      if (!visit(id)) return false;
    }
    if (!targets(data_.local_bookmarks, self) || !targets(data_.local_tags, self)) return false;
    for (const auto& [_, remote_view] : data_.remote_views) {
      if (!targets(remote_view.bookmarks, remote) || !targets(remote_view.tags, remote)) return false;
    }
    if (!targets(data_.git_refs, self) || !terms(data_.git_head)) return false;
    for (const auto& [_, id] : data_.wc_commit_ids) {
      if (!visit(id)) return false;
    }
    return true;
  }

 private:
  using NameIndex = std::unordered_map<std::string_view, const RefTarget*>;
  // The local bookmarks and tags by name. A revision set looks up every
  // symbol it names, and one hash probe costs a fraction of the string
  // comparisons down a sorted map. The entries point into the record's map
  // nodes, which stay where they are while the record is only read and when
  // it is moved; the index is dropped once the record is handed out for
  // writing or taken away.
  struct NameIndexes {
    NameIndex bookmarks;
    NameIndex tags;
  };
  void index_names();

  op_store::View data_;
  bool heads_normalized_ = false;
  std::optional<NameIndexes> names_;
};

}  // namespace vz_lib::view
