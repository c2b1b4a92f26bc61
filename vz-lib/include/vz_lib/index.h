// The commit index as the rest of the engine sees it: the read side through
// which the repository layer and the ref merges ask ancestry, heads and id
// questions without reading commit objects; the index of one operation and
// the index a transaction extends; change-id lookups with their visibility;
// the per-repository store of indexes; and their errors.
//
// The commit ids handed to is_ancestor, common_ancestors and heads must be
// indexed (callers that are not sure ask has_id first); a missing id is a
// programming error of the caller. The engine is synchronous: every query
// completes before it returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/notice_sink.h"
#include "vz_lib/object_id.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::commit {
class Commit;
}
namespace vz_lib::operation {
class Operation;
}
namespace vz_lib::store {
class Store;
}
namespace vz_lib::revset {
struct ResolvedExpression;
class Revset;
struct RevsetEvaluationError;
}  // namespace vz_lib::revset

namespace vz_lib::index {

using backend::ChangeId;
using backend::CommitId;

// The failure of an index query.
//   kAllHeadsForGcUnsupported  "Cannot collect all heads by index of this type"
//   kOther                     the wrapped error's own text (and its cause)
struct IndexError {
  enum class Kind { kAllHeadsForGcUnsupported, kOther };

  Kind kind = Kind::kOther;
  ErrorPtr source;  // kOther: the wrapped error

  static IndexError all_heads_for_gc_unsupported() { return {Kind::kAllHeadsForGcUnsupported, nullptr}; }
  static IndexError other(ErrorPtr wrapped) { return {Kind::kOther, std::move(wrapped)}; }

  std::string message() const;
  // kOther: the wrapped error's own cause.
  ErrorPtr cause() const;
  // AllHeadsForGcUnsupported, Other(..)
  std::string debug_string() const;
};

template <typename T>
using IndexResult = std::expected<T, IndexError>;

// A commit index as a whole; only read, so safe from several threads.
class Index {
 public:
  virtual ~Index() = default;

  // The number of hex digits that make `id` unique among the indexed ids.
  virtual IndexResult<size_t> shortest_unique_commit_id_prefix_len(const CommitId& id) const = 0;
  virtual IndexResult<object_id::PrefixResolution<CommitId>> resolve_commit_id_prefix(
      const object_id::HexPrefix& prefix) const = 0;
  virtual IndexResult<bool> has_id(const CommitId& id) const = 0;
  // Whether `ancestor` is an ancestor of `descendant` or equal to it.
  virtual IndexResult<bool> is_ancestor(const CommitId& ancestor, const CommitId& descendant) const = 0;
  // The heads of the commits that are ancestors of both lists.
  virtual IndexResult<std::vector<CommitId>> common_ancestors(std::span<const CommitId> set1,
                                                             std::span<const CommitId> set2) const = 0;
  // Every indexed commit without an indexed child.
  virtual IndexResult<std::vector<CommitId>> all_heads_for_gc() const = 0;
  // The members that are not ancestors of other members.
  virtual IndexResult<std::vector<CommitId>> heads(std::span<const CommitId> candidates) const = 0;
  // The paths the commit changed, or none when the index does not cover it.
  virtual IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> changed_paths_in_commit(
      const CommitId& id) const = 0;
  // The revision set evaluated over this index; the set holds the index.
  virtual std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> evaluate_revset(
      const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>& store) const = 0;
};

// Whether a commit of a change is reachable from the heads a change-id index
// was made for.
enum class ResolvedChangeState { kVisible, kHidden };

// The commits of one change id, most recently indexed first.
struct ResolvedChangeTargets {
  std::vector<std::pair<CommitId, ResolvedChangeState>> targets;

  // The visible commits, in list order.
  std::vector<CommitId> into_visible() &&;
  friend bool operator==(const ResolvedChangeTargets&, const ResolvedChangeTargets&) = default;
};

// Change-id lookups over an index for one set of heads; may be shared
// between threads.
class ChangeIdIndex {
 public:
  virtual ~ChangeIdIndex() = default;
  virtual IndexResult<object_id::PrefixResolution<ResolvedChangeTargets>> resolve_prefix(
      const object_id::HexPrefix& prefix) const = 0;
  virtual IndexResult<size_t> shortest_unique_prefix_len(const ChangeId& id) const = 0;
};

class MutableIndex;

// The index loaded for one operation; immutable and shared.
class ReadonlyIndex {
 public:
  virtual ~ReadonlyIndex() = default;
  virtual const Index& as_index() const = 0;
  // Change-id lookups for these heads (each indexed); the result lives on
  // its own.
  virtual std::unique_ptr<ChangeIdIndex> change_id_index(std::span<const CommitId> heads) const = 0;
  // A new mutable index on top of this one's segments.
  virtual std::unique_ptr<MutableIndex> start_modification() const = 0;
};

// An index a transaction extends; one user at a time.
class MutableIndex {
 public:
  virtual ~MutableIndex() = default;
  virtual const Index& as_index() const = 0;
  // Usable only while this index does not change.
  virtual std::unique_ptr<ChangeIdIndex> change_id_index(std::span<const CommitId> heads) const = 0;
  // Indexes one commit whose parents are indexed already; a store failure
  // while recording its changed paths is kOther with the store error.
  virtual IndexResult<void> add_commit(const commit::Commit& commit) = 0;
  // Adds the commits of `other` that are missing here.
  virtual IndexResult<void> merge_in(const ReadonlyIndex& other) = 0;
};

// The failure of an index store.
//   kRead   "Failed to read index"
//   kWrite  "Failed to write index"
// The cause is the store's own error.
struct IndexStoreError {
  enum class Kind { kRead, kWrite };
  Kind kind = Kind::kRead;
  ErrorPtr source;

  std::string message() const;
  ErrorPtr cause() const { return source; }
  // Read(..), Write(..)
  std::string debug_string() const;
};

template <typename T>
using IndexStoreResult = std::expected<T, IndexStoreError>;

// The per-repository store of indexes.
class IndexStore {
 public:
  virtual ~IndexStore() = default;
  virtual std::string_view name() const = 0;
  // The index of `op`, built (and saved) from the operation log when the
  // operation has none. Notices go to `notices` when given.
  virtual IndexStoreResult<std::shared_ptr<const ReadonlyIndex>> get_index_at_op(
      const operation::Operation& op, const std::shared_ptr<const store::Store>& store,
      const NoticeSink& notices = {}) const = 0;
  // Saves a transaction's index for `op` and gives it back readonly.
  virtual IndexStoreResult<std::shared_ptr<const ReadonlyIndex>> write_index(std::unique_ptr<MutableIndex> index,
                                                                             const operation::Operation& op) const = 0;
};

}  // namespace vz_lib::index
