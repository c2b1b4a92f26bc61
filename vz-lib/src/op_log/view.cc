#include "vz_lib/view.h"

namespace vz_lib::view {
namespace {

template <typename Map, typename Absent>
const auto& find_or(const Map& map, std::string_view name, const Absent& absent) {
  const auto it = map.find(name);
  return it == map.end() ? absent : it->second;
}

}  // namespace

const RefTarget& View::get_local_bookmark(std::string_view name) const {
  return find_or(data_.local_bookmarks, name, RefTarget::absent_ref());
}

const RefTarget& View::get_local_tag(std::string_view name) const {
  return find_or(data_.local_tags, name, RefTarget::absent_ref());
}

const RemoteRef& View::get_remote_bookmark(RemoteRefSymbol symbol) const {
  const auto it = data_.remote_views.find(symbol.remote);
  if (it == data_.remote_views.end()) return RemoteRef::absent_ref();
  return find_or(it->second.bookmarks, symbol.name, RemoteRef::absent_ref());
}

const RemoteRef& View::get_remote_tag(RemoteRefSymbol symbol) const {
  const auto it = data_.remote_views.find(symbol.remote);
  if (it == data_.remote_views.end()) return RemoteRef::absent_ref();
  return find_or(it->second.tags, symbol.name, RemoteRef::absent_ref());
}

}  // namespace vz_lib::view
