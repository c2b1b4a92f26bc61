// Merging the change from a base repository to another one into a
// transaction: the indexes, then the view part by part.
#include <set>
#include <unordered_set>

#include "default_index/indexes.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/refs.h"

namespace vz_lib::repo {

namespace {

// Copies the view's head set in the set's own order.
std::vector<CommitId> heads_of(const view::View& view) {
  const auto& heads = view.store_view().head_ids;
  return std::vector<CommitId>(heads.begin(), heads.end());
}

// Calls `visit(key, base value, other value)` for every key whose value
// differs between the two maps (a missing entry counts as `absent`), in key
// order.
template <typename Map, typename Value, typename Visit>
void for_each_changed(const Map& base, const Map& other, const Value& absent, Visit&& visit) {
  // Taking keys from both maps into a std::set gives each key once, in order; a key found in only
  // one map is compared with `absent`.
  std::set<typename Map::key_type> keys;
  for (const auto& [k, _] : base) keys.insert(k);
  for (const auto& [k, _] : other) keys.insert(k);
  for (const auto& key : keys) {
    const auto b = base.find(key);
    const auto o = other.find(key);
    // `absent` is bound by reference here, so it must outlive the call.
    const Value& bv = b == base.end() ? absent : b->second;
    const Value& ov = o == other.end() ? absent : o->second;
    // Only operator== is needed on the values.
    if (!(bv == ov)) visit(key, bv, ov);
  }
}

}  // namespace

RepoLoaderResult<void> MutableRepo::merge(const ReadonlyRepo& base, const ReadonlyRepo& other) {
  for (const ReadonlyRepo* repo : {&base, &other}) {
    // Both indexes are merged in first, so commits from either side are known before heads and
    // refs are merged.
    if (auto merged = index_->merge_in(repo->readonly_index()); !merged) {
      return std::unexpected(RepoLoaderError::index(std::move(merged.error())));
    }
  }
  // Index errors from normalizing heads are reported as index-kind loader errors.
  if (auto normalized = normalize_heads(); !normalized) {
    return std::unexpected(RepoLoaderError::index(std::move(normalized.error())));
  }
  // The view is merged only after the indexes are merged and the heads normalized.
  return merge_view(base.view(), other.view());
}

RepoLoaderResult<void> MutableRepo::merge_view(const view::View& base, const view::View& other) {
  const op_store::View& base_record = base.store_view();
  const op_store::View& other_record = other.store_view();

  // Working-copy commits.
  std::set<ref_name::WorkspaceNameBuf> workspaces;
  // Only names present in base or other are visited; a name in neither has equal values on both
  // and would be skipped anyway.
  for (const auto& [name, _] : base_record.wc_commit_ids) workspaces.insert(name);
  for (const auto& [name, _] : other_record.wc_commit_ids) workspaces.insert(name);
  const auto lookup = [](const auto& map, const std::string& name) -> std::optional<CommitId> {
    auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& name : workspaces) {
    const auto b = lookup(base_record.wc_commit_ids, name);
    const auto o = lookup(other_record.wc_commit_ids, name);
    // Other did not change this workspace, so self is kept.
    if (b == o) continue;
    const auto s = lookup(view_.store_view().wc_commit_ids, name);
    if (s == o) continue;
    // When self still has the base value, other's change is taken, a set or a removal; when both
    // sides moved, self is kept unless other removed it, as in self 2, base 0, other none giving
    // none.
    if (s == b) {
      if (o) {
        set_wc_commit(name, *o);
      } else {
        remove_wc_commit(name);
      }
    } else if (!o) {
      remove_wc_commit(name);
    }
  }

  // Heads.
  const std::vector<CommitId> base_heads = heads_of(base);
  const std::vector<CommitId> own_heads = heads_of(view_);
  const std::vector<CommitId> other_heads = heads_of(other);
  // With the default mutable index the changes from base to self and from base to other are passed
  // to record_rewrites; other indexes instead drop every base head that other no longer has.
  if (dynamic_cast<const default_index::DefaultMutableIndex*>(index_.get())) {
    if (auto r = record_rewrites(base_heads, own_heads); !r) {
      return std::unexpected(RepoLoaderError::backend(std::move(r.error())));
    }
    if (auto r = record_rewrites(base_heads, other_heads); !r) {
      return std::unexpected(RepoLoaderError::backend(std::move(r.error())));
    }
  } else {
    for (const CommitId& id : base_heads) {
      if (!other_record.head_ids.contains(id)) {
        view_record().head_ids.erase(id);
        view_.set_heads_normalized(false);
      }
    }
  }
  // Heads new on the other side are added, and the head set is marked as not normalized.
  for (const CommitId& id : other_heads) {
    if (base_record.head_ids.contains(id)) continue;
    view_record().head_ids.insert(id);
    view_.set_heads_normalized(false);
  }

  // Local bookmarks.
  std::optional<index::IndexError> failure;
  for_each_changed(base_record.local_bookmarks, other_record.local_bookmarks, op_store::RefTarget::absent_ref(),
                   [&](const std::string& name, const op_store::RefTarget& b, const op_store::RefTarget& o) {
                     if (failure) return;
                     if (auto r = merge_local_bookmark(name, b, o); !r) failure = std::move(r.error());
                   });
  if (failure) return std::unexpected(RepoLoaderError::index(std::move(*failure)));

  // Local tags and git refs.
  const auto merge_targets = [&](auto& self_map, const auto& base_map, const auto& other_map) {
    for_each_changed(base_map, other_map, op_store::RefTarget::absent_ref(),
                     [&](const std::string& name, const op_store::RefTarget& b, const op_store::RefTarget& o) {
                       if (failure) return;
                       auto it = self_map.find(name);
                       // A name missing from self counts as absent in the three-way merge.
                       const op_store::RefTarget current =
                           it == self_map.end() ? op_store::RefTarget::absent() : it->second;
                       auto merged = refs::merge_ref_targets(index(), current, b, o);
                       if (!merged) {
                         failure = std::move(merged.error());
                         return;
                       }
                       // An absent result erases the entry rather than storing an absent target.
                       if (merged->is_absent()) {
                         if (it != self_map.end()) self_map.erase(it);
                       } else {
                         self_map.insert_or_assign(name, std::move(*merged));
                       }
                     });
  };
  merge_targets(view_record().local_tags, base_record.local_tags, other_record.local_tags);
  if (failure) return std::unexpected(RepoLoaderError::index(std::move(*failure)));
  merge_targets(view_record().git_refs, base_record.git_refs, other_record.git_refs);
  if (failure) return std::unexpected(RepoLoaderError::index(std::move(*failure)));

  // Remote bookmarks and tags.
  const auto merge_remote = [&](op_store::RemoteRefSelector selector, const auto& local_of) {
    // Flattening every remote into one map keyed by (name, remote) lets a single for_each_changed
    // compare all remotes at once, visiting by name, then remote.
    std::map<std::pair<std::string, std::string>, op_store::RemoteRef> base_refs, other_refs;
    for (const auto& [remote, rv] : base_record.remote_views) {
      // `selector` is a pointer to member choosing the bookmarks or the tags map of each remote
      // view.
      for (const auto& [name, ref] : rv.*selector) base_refs.emplace(std::make_pair(name, remote), ref);
    }
    for (const auto& [remote, rv] : other_record.remote_views) {
      for (const auto& [name, ref] : rv.*selector) other_refs.emplace(std::make_pair(name, remote), ref);
    }
    for_each_changed(
        base_refs, other_refs, op_store::RemoteRef::absent_ref(),
        [&](const std::pair<std::string, std::string>& key, const op_store::RemoteRef& b,
            const op_store::RemoteRef& o) {
          if (failure) return;
          const auto& [name, remote] = key;
          op_store::View& record = view_record();
          op_store::RemoteRef current = op_store::RemoteRef::absent();
          if (auto rv = record.remote_views.find(remote); rv != record.remote_views.end()) {
            if (auto it = (rv->second.*selector).find(name); it != (rv->second.*selector).end()) current = it->second;
          }
          auto merged = refs::merge_remote_refs(index(), current, b, o);
          if (!merged) {
            failure = std::move(merged.error());
            return;
          }
          // A merged ref is kept when it still has a target, or when it is tracked and the local
          // ref of the same name exists, as the tracked remote bookmark test shows.
          const bool keep = merged->target.is_present() ||
                            (merged->state == op_store::RemoteRefState::kTracked && local_of(name).is_present());
          if (keep) {
            (record.remote_views[remote].*selector).insert_or_assign(name, std::move(*merged));
          } else if (auto rv = record.remote_views.find(remote); rv != record.remote_views.end()) {
            // Only the ref is erased; its remote view stays even if it becomes empty.
            auto& refs_map = rv->second.*selector;
            if (auto it = refs_map.find(name); it != refs_map.end()) refs_map.erase(it);
          }
        });
  };
  // Local bookmarks were merged above, so `local_of` sees the merged local state when deciding
  // whether to keep a tracked ref.
  merge_remote(&op_store::RemoteView::bookmarks,
               [&](const std::string& name) -> const op_store::RefTarget& { return view_.get_local_bookmark(name); });
  if (failure) return std::unexpected(RepoLoaderError::index(std::move(*failure)));
  merge_remote(&op_store::RemoteView::tags,
               [&](const std::string& name) -> const op_store::RefTarget& { return view_.get_local_tag(name); });
  if (failure) return std::unexpected(RepoLoaderError::index(std::move(*failure)));

  // Git head.
  auto git_head = refs::merge_ref_targets(index(), view_.store_view().git_head, base_record.git_head,
                                          other_record.git_head);
  // The three-way merge of git head writes the result back even when neither side changed it.
  if (!git_head) return std::unexpected(RepoLoaderError::index(std::move(git_head.error())));
  view_record().git_head = std::move(*git_head);
  return {};
}

}  // namespace vz_lib::repo
