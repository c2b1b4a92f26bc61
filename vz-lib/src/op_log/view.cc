/*
 * Answers ref lookups on a view's record, either by searching its maps directly or, once
 * index_names has run, through names_, which holds pointers to the local bookmark and tag targets
 * inside data_. Each miss returns a shared absent value by reference, so callers may compare
 * addresses.
 */
#include "vz_lib/view.h"

namespace vz_lib::view {
namespace {

template <typename Map, typename Absent>
const auto& find_or(const Map& map, std::string_view name, const Absent& absent) {
  const auto it = map.find(name);
  return it == map.end() ? absent : it->second;
}

template <typename Index>
const RefTarget& find_indexed(const Index& index, std::string_view name) {
  // No hashing of the name for a view without such refs (most have no tags).
  if (index.empty()) return RefTarget::absent_ref();
  const auto it = index.find(name);
  return it == index.end() ? RefTarget::absent_ref() : *it->second;
}

template <typename Index>
void index_map(const op_store::RefTargetMap& map, Index& index) {
  index.reserve(map.size());
  // The stored pointers aim into map, so names_ reflects data_ only while those map entries stay
  // where they were.
  for (const auto& [name, target] : map) index.emplace(name, &target);
}

}  // namespace

void View::index_names() {
  names_.emplace();
  index_map(data_.local_bookmarks, names_->bookmarks);
  index_map(data_.local_tags, names_->tags);
}

const RefTarget& View::get_local_bookmark(std::string_view name) const {
  if (names_) return find_indexed(names_->bookmarks, name);
  return find_or(data_.local_bookmarks, name, RefTarget::absent_ref());
}

const RefTarget& View::get_local_tag(std::string_view name) const {
  if (names_) return find_indexed(names_->tags, name);
  return find_or(data_.local_tags, name, RefTarget::absent_ref());
}

const RemoteRef& View::get_remote_bookmark(RemoteRefSymbol symbol) const {
  const auto it = data_.remote_views.find(symbol.remote);
  // A missing remote and a missing name on a known remote give the same absent value.
  if (it == data_.remote_views.end()) return RemoteRef::absent_ref();
  return find_or(it->second.bookmarks, symbol.name, RemoteRef::absent_ref());
}

const RemoteRef& View::get_remote_tag(RemoteRefSymbol symbol) const {
  const auto it = data_.remote_views.find(symbol.remote);
  if (it == data_.remote_views.end()) return RemoteRef::absent_ref();
  return find_or(it->second.tags, symbol.name, RemoteRef::absent_ref());
}

}  // namespace vz_lib::view
