/*
 * Builds and fills the bit set. The constructor gives 64-bit words enough for every position from
 * low to high, insert sets the bit at the position's offset from low, and empty scans every word.
 */
#include "default_index/dense_position_set.h"

#include <algorithm>

#include "util/invariant.h"

namespace vz_lib::default_index {

DensePositionSet::DensePositionSet(GlobalCommitPosition low, GlobalCommitPosition high) : low_(low.value) {
  // When high is below low, size_ stays 0, so contains and in_span reject every position.
  if (high < low) return;
  // Computed in 64 bits, so a span of all 2^32 positions fits. For example, low 5 and high 70 give
  // 66 positions, and (66 + 63) / 64 gives two words.
  size_ = uint64_t{high.value} - low.value + 1;
  words_.assign(static_cast<size_t>((size_ + 63) / 64), 0);
}

DensePositionSet DensePositionSet::of(std::span<const GlobalCommitPosition> positions) {
  if (positions.empty()) return {};
  const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
  DensePositionSet set(*lo, *hi);
  for (GlobalCommitPosition p : positions) set.insert(p);
  return set;
}

void DensePositionSet::insert(GlobalCommitPosition pos) {
  if (!in_span(pos)) invariant_failed("position outside the dense set's span");
  const uint32_t i = pos.value - low_;
  words_[i / 64] |= uint64_t{1} << (i % 64);
}

bool DensePositionSet::empty() const {
  return std::all_of(words_.begin(), words_.end(), [](uint64_t w) { return w == 0; });
}

}  // namespace vz_lib::default_index
