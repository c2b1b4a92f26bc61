// A set of commit positions as one bit per position of a fixed span
// [low, high], for sets that may touch every commit between two bounds
// (descendants, roots, reachable pieces) where a node-based hash set would
// cost an allocation per member.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "default_index/entry.h"

namespace vz_lib::default_index {

class DensePositionSet {
 public:
  // The empty set over no span.
  DensePositionSet() = default;
  // Empty, over [low, high]; nothing when high < low.
  DensePositionSet(GlobalCommitPosition low, GlobalCommitPosition high);
  // The set of `positions`, spanning their lowest to their highest.
  static DensePositionSet of(std::span<const GlobalCommitPosition> positions);

  bool contains(GlobalCommitPosition pos) const {
    if (pos.value < low_ || pos.value - low_ >= size_) return false;
    const uint32_t i = pos.value - low_;
    return (words_[i / 64] >> (i % 64)) & 1;
  }
  // `pos` must lie in the span.
  void insert(GlobalCommitPosition pos);
  bool in_span(GlobalCommitPosition pos) const { return pos.value >= low_ && pos.value - low_ < size_; }
  bool empty() const;

 private:
  uint32_t low_ = 0;
  uint64_t size_ = 0;
  std::vector<uint64_t> words_;
};

}  // namespace vz_lib::default_index
