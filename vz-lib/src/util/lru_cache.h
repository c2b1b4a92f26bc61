// A bounded map that forgets its least recently used entry when full.
// Not synchronised: owners guard it with their own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vz_lib {

template <typename K, typename V, typename Hash = std::hash<K>>
class LruCache {
 public:
  explicit LruCache(size_t capacity) : capacity_(capacity) {}

  size_t capacity() const { return capacity_; }
  size_t size() const { return index_.size(); }

  // A copy of the value for `key`, which becomes the most recently used.
  std::optional<V> get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
  }

  bool contains(const K& key) const { return index_.contains(key); }

  // Stores the value as the most recently used, replacing the value of a
  // key already present; a full cache first drops its least recently used
  // entry.
  void insert(K key, V value) {
    if (capacity_ == 0) return;
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      entries_.splice(entries_.begin(), entries_, it->second);
      return;
    }
    if (index_.size() == capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(std::move(key), std::move(value));
    index_.emplace(entries_.front().first, entries_.begin());
  }

 private:
  using Entries = std::list<std::pair<K, V>>;
  size_t capacity_;
  Entries entries_;  // most recently used first
  std::unordered_map<K, typename Entries::iterator, Hash> index_;
};

}  // namespace vz_lib
