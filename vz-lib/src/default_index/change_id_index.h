// Change-id lookups for one set of heads: the commits of a change id, each
// visible (reachable from a head) or hidden. Reachability is found lazily,
// only as deep as the oldest commit of a change looked up so far, and kept
// for later lookups behind a mutex.
#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "default_index/bit_set.h"
#include "default_index/composite.h"
#include "default_index/readonly.h"
#include "vz_lib/index.h"

namespace vz_lib::default_index {

class ChangeIdIndexImpl final : public index::ChangeIdIndex {
 public:
  // `top` must outlive the result unless `keep` holds it.
  ChangeIdIndexImpl(const CommitIndexSegment& top, ReadonlySegmentPtr keep, std::span<const CommitId> heads);

  index::IndexResult<PrefixResolution<index::ResolvedChangeTargets>> resolve_prefix(
      const HexPrefix& prefix) const override;
  index::IndexResult<size_t> shortest_unique_prefix_len(const ChangeId& id) const override;

 private:
  ReadonlySegmentPtr keep_;
  const CommitIndexSegment* top_;
  mutable std::mutex mutex_;
  mutable AncestorsBitSet reachable_;
};

}  // namespace vz_lib::default_index
