/*
 * Implements position bit sets whose word order is reversed, and an ancestor walk over them.
 * to_bitset_pos and to_global_pos convert between commit positions and word indexes, and
 * ensure_data grows the word vector on demand. AncestorsBitSet::visit_until passes marks from
 * marked positions to their parents one word at a time. It records how far it has gone so that
 * later calls resume from there.
 */
#include "default_index/bit_set.h"

#include <algorithm>
#include <bit>

#include "default_index/composite.h"
#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {
constexpr uint32_t kGrowWords = 512;
}

PositionsBitSet PositionsBitSet::with_max_pos_count(uint32_t num_positions) {
  // 64-bit arithmetic keeps the round-up from overflowing; for example, 65 positions need 2 words.
  return PositionsBitSet(static_cast<uint32_t>((uint64_t{num_positions} + 63) / 64));
}

PositionsBitSet PositionsBitSet::with_max_pos(GlobalCommitPosition max_pos) {
  if (max_pos.value == UINT32_MAX) invariant_failed("assertion failed: max_pos != GlobalCommitPosition::MAX");
  return with_max_pos_count(max_pos.value + 1);
}

uint32_t PositionsBitSet::to_bitset_pos(GlobalCommitPosition pos) const {
  const uint32_t rev = pos.value / 64;
  if (!(rev < bitset_len_)) invariant_failed("bitset_rev_pos < self.bitset_len");
  // Example with 3 words: position 130 is in reversed word 2 and so at word index 0, while
  // position 5 lands at index 2.
  return bitset_len_ - 1 - rev;
}

GlobalCommitPosition PositionsBitSet::to_global_pos(uint32_t bitset_pos, uint32_t bit) const {
  if (!(bitset_pos < bitset_len_)) invariant_failed("bitset_pos < self.bitset_len");
  return GlobalCommitPosition{(bitset_len_ - 1 - bitset_pos) * 64 + bit};
}

void PositionsBitSet::ensure_data(uint32_t bitset_pos) {
  if (bitset_pos < words_.size()) return;
  // Grows to the next multiple of 512 words past bitset_pos, capped at bitset_len; for example,
  // bitset_pos 600 gives 1024 words.
  const uint64_t grown = (uint64_t{bitset_pos} / kGrowWords + 1) * kGrowWords;
  words_.resize(static_cast<size_t>(std::min<uint64_t>(bitset_len_, grown)), 0);
}

bool PositionsBitSet::get(GlobalCommitPosition pos) const {
  const uint32_t w = to_bitset_pos(pos);
  // Words not yet allocated read as zero, so get never grows the vector.
  return w < words_.size() && ((words_[w] >> (pos.value % 64)) & 1) != 0;
}

void PositionsBitSet::set(GlobalCommitPosition pos) {
  const uint32_t w = to_bitset_pos(pos);
  ensure_data(w);
  words_[w] |= uint64_t{1} << (pos.value % 64);
}

bool PositionsBitSet::test_and_set(GlobalCommitPosition pos) {
  const uint32_t w = to_bitset_pos(pos);
  ensure_data(w);
  const uint64_t mask = uint64_t{1} << (pos.value % 64);
  const bool was = (words_[w] & mask) != 0;
  words_[w] |= mask;
  return was;
}

void AncestorsBitSet::visit_until(const CompositeCommitIndex& index, GlobalCommitPosition pos) {
  const uint32_t to_visit = bits_.to_bitset_pos(pos);
  if (to_visit < next_bitset_pos_to_visit_) return;
  bits_.ensure_data(to_visit);
  // Within a word, bits are taken highest first. A parent has a lower position, so it lies either
  // in the same word at a lower bit or in a later word, which the outer loop reads when it reaches
  // that word.
  for (uint32_t v = next_bitset_pos_to_visit_; v <= to_visit; ++v) {
    uint64_t pending = bits_.word(v);
    while (pending != 0) {
      const uint32_t bit = 63 - static_cast<uint32_t>(std::countl_zero(pending));
      const GlobalCommitPosition current = bits_.to_global_pos(v, bit);
      pending &= ~(uint64_t{1} << bit);
      for (GlobalCommitPosition parent : index.entry_by_pos(current).parent_positions()) {
        if (!(parent < current)) invariant_failed("assertion failed: parent_pos < current_pos");
        const uint32_t pw = bits_.to_bitset_pos(parent);
        bits_.ensure_data(pw);
        const uint64_t mask = uint64_t{1} << (parent.value % 64);
        bits_.word_mut(pw) |= mask;
        // A parent in the current word is added to pending, because that word's value was read
        // before the parent's bit was set.
        if (pw == v) pending |= mask;
      }
    }
  }
  next_bitset_pos_to_visit_ = to_visit + 1;
}

bool AncestorsBitSet::is_marked(GlobalCommitPosition pos) const {
  const uint32_t w = bits_.to_bitset_pos(pos);
  // Words not yet visited may still lack marks inherited from higher positions, so reading them is
  // rejected.
  if (!(w < next_bitset_pos_to_visit_)) invariant_failed("assertion failed: bitset_pos < self.next_bitset_pos_to_visit");
  return bits_.get(pos);
}

}  // namespace vz_lib::default_index
