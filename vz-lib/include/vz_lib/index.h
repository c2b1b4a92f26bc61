// The commit index, as far as the object stores use it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/object_id.h"

namespace vz_lib::index {

// A failure of the commit index: the index's own error.
struct IndexError {
  ErrorPtr error;
  std::string message() const { return error ? error->message() : std::string(); }
  ErrorPtr source() const { return error ? error->source() : nullptr; }
};

class Index {
 public:
  virtual ~Index() = default;
  // The ids of all heads of the index: the indexed commits that no other
  // indexed commit has as a parent.
  virtual std::expected<std::vector<object_id::Id<object_id::CommitIdTag>>, IndexError> all_heads_for_gc() const = 0;
};

}  // namespace vz_lib::index
