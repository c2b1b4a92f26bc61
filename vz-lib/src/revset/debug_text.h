// Pieces of the debug renderings of expressions.
#pragma once

#include <string>
#include <vector>

#include "vz_lib/object_id.h"

namespace vz_lib::revset {

// [0a1b, 2c3d]: the ids in forward hex.
inline std::string commit_ids_text(const std::vector<backend::CommitId>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += ids[i].hex();
  }
  return out + "]";
}

}  // namespace vz_lib::revset
