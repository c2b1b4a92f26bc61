// The read side of a commit index, through which the repository layer and
// the ref merges ask ancestry, heads and id questions without reading commit
// objects, and the index error.
//
// The commit ids handed to is_ancestor, common_ancestors and heads must be
// indexed (callers that are not sure ask has_id first); a missing id is a
// programming error of the caller. The engine is synchronous: every query
// completes before it returns.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/object_id.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::index {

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
};

}  // namespace vz_lib::index
