// Bit sets over commit positions. Word 0 covers the 64 highest positions,
// so walks that start at recent commits touch only the first words; words
// are allocated 512 at a time as a walk goes deeper.
#pragma once

#include <cstdint>
#include <vector>

#include "default_index/entry.h"

namespace vz_lib::default_index {

class CompositeCommitIndex;

class PositionsBitSet {
 public:
  // For every position below `num_positions`.
  static PositionsBitSet with_max_pos_count(uint32_t num_positions);
  // For every position up to and including `max_pos` (not the all-ones value).
  static PositionsBitSet with_max_pos(GlobalCommitPosition max_pos);

  uint32_t bitset_len() const { return bitset_len_; }
  size_t allocated_words() const { return words_.size(); }
  // The word index of a position (aborts outside the set).
  uint32_t to_bitset_pos(GlobalCommitPosition pos) const;
  GlobalCommitPosition to_global_pos(uint32_t bitset_pos, uint32_t bit) const;

  bool get(GlobalCommitPosition pos) const;
  void set(GlobalCommitPosition pos);
  // Sets the bit and gives its value before.
  bool test_and_set(GlobalCommitPosition pos);
  void ensure_data(uint32_t bitset_pos);

  uint64_t word(uint32_t bitset_pos) const { return bitset_pos < words_.size() ? words_[bitset_pos] : 0; }
  uint64_t& word_mut(uint32_t bitset_pos) { return words_[bitset_pos]; }

 private:
  explicit PositionsBitSet(uint32_t bitset_len) : bitset_len_(bitset_len) {}
  std::vector<uint64_t> words_;
  uint32_t bitset_len_;
};

// The ancestors of some marked heads, discovered lazily from high positions
// to low: every word below next_bitset_pos_to_visit has been visited, which
// means the parents of each marked position in it are marked too.
class AncestorsBitSet {
 public:
  explicit AncestorsBitSet(uint32_t num_positions) : bits_(PositionsBitSet::with_max_pos_count(num_positions)) {}

  // All marks come before the first visit.
  void mark_head(GlobalCommitPosition pos) { bits_.set(pos); }
  // Visits down to (and including) the word of `pos`.
  void visit_until(const CompositeCommitIndex& index, GlobalCommitPosition pos);
  // Call visit_until(pos) first.
  bool is_marked(GlobalCommitPosition pos) const;

 private:
  PositionsBitSet bits_;
  uint32_t next_bitset_pos_to_visit_ = 0;
};

}  // namespace vz_lib::default_index
