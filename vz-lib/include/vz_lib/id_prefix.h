// Short id prefixes resolved within a disambiguation set first: the set's
// commit and change ids in two small sorted indexes of 4-byte keys, built on
// first use (and again after a failed build) and shared afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/object_id.h"
#include "vz_lib/repo.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_expression.h"

namespace vz_lib::id_prefix {

using backend::ChangeId;
using backend::CommitId;
using object_id::HexPrefix;
using object_id::PrefixResolution;

// A value built on first use by whoever asks first while the others wait; a
// failed build stores nothing, so the next caller builds again.
template <typename T>
class OnceCell {
 public:
  const T* get() const { return ready_.load(std::memory_order_acquire); }

  template <typename E, typename Build>
  std::expected<const T*, E> get_or_try_init(Build&& build) {
    if (const T* v = get()) return v;
    const std::lock_guard lock(mutex_);
    if (const T* v = get()) return v;
    std::expected<T, E> built = build();
    if (!built) return std::unexpected(std::move(built.error()));
    value_.emplace(std::move(*built));
    ready_.store(&*value_, std::memory_order_release);
    return &*value_;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  std::atomic<const T*> ready_{nullptr};
};

// The set's (commit id, change id) pairs, in the set's order.
using CommitChangeIds = std::vector<std::pair<CommitId, ChangeId>>;

// (first 4 bytes of an id, its pair's position), sorted by key only.
class IdIndex {
 public:
  struct Entry {
    std::array<uint8_t, 4> key;
    uint32_t pos;
  };

  // `Id` picks the commit id (first) or the change id (second) of a pair.
  template <bool Change>
  static IdIndex build(const CommitChangeIds& pairs);

  // Empty prefix: ambiguous. Otherwise the one id all matching entries
  // share, ambiguous as soon as two differ, or no match.
  template <bool Change>
  auto resolve_prefix(const CommitChangeIds& pairs, const HexPrefix& prefix) const
      -> PrefixResolution<std::conditional_t<Change, ChangeId, CommitId>>;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  explicit IdIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  std::vector<Entry> entries_;
};

struct Indexes {
  CommitChangeIds commit_change_ids;
  IdIndex commit_index;
  IdIndex change_index;
};

// Why the indexes could not be built.
//   kResolution  "Failed to resolve short-prefixes disambiguation revset"
//   kEvaluation  "Failed to evaluate short-prefixes disambiguation revset"
// The cause is the resolution or evaluation error.
struct IdPrefixIndexLoadError {
  enum class Kind { kResolution, kEvaluation };
  Kind kind;
  ErrorPtr error;

  std::string message() const;
  ErrorPtr source() const { return error; }
  // Resolution(..), Evaluation(..)
  std::string debug_string() const;
};

class DisambiguationData {
 public:
  DisambiguationData(revset::UserExpressionPtr expression, std::shared_ptr<const revset::RevsetExtensions> extensions)
      : expression_(std::move(expression)), extensions_(std::move(extensions)) {}

  // The indexes of the set evaluated in `repo`, built on the first call.
  std::expected<const Indexes*, IdPrefixIndexLoadError> indexes(const repo::Repo& repo);

 private:
  std::expected<Indexes, IdPrefixIndexLoadError> build(const repo::Repo& repo) const;

  revset::UserExpressionPtr expression_;
  std::shared_ptr<const revset::RevsetExtensions> extensions_;
  OnceCell<Indexes> indexes_;
};

}  // namespace vz_lib::id_prefix

namespace vz_lib::revset {

// What the prefix resolvers consult first; without data it changes nothing.
class DisambiguationContext {
 public:
  explicit DisambiguationContext(std::shared_ptr<id_prefix::DisambiguationData> data) : data_(std::move(data)) {}
  id_prefix::DisambiguationData* disambiguation() const { return data_.get(); }

 private:
  std::shared_ptr<id_prefix::DisambiguationData> data_;
};

}  // namespace vz_lib::revset
