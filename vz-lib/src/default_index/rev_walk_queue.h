// The priority queue behind every revision walk: a max-heap of work items
// plus one held item outside it, so that the common pop-then-push of a single
// parent never touches the heap. Items below the queue's bound are dropped
// when pushed.
//
// Positions come in two orders: natural (highest handed out first, for walks
// down the parents) and reversed (lowest first, for walks up a children map).
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "default_index/entry.h"

namespace vz_lib::default_index {

// A position compared in natural (kReversed false) or reversed order.
template <bool kReversed>
struct OrderedPos {
  GlobalCommitPosition pos;
  friend bool operator==(const OrderedPos&, const OrderedPos&) = default;
  friend std::strong_ordering operator<=>(const OrderedPos& a, const OrderedPos& b) {
    return kReversed ? b.pos <=> a.pos : a.pos <=> b.pos;
  }
};
using NaturalPos = OrderedPos<false>;
using ReversedPos = OrderedPos<true>;

// The value of a plain walk's items.
struct NoValue {
  friend auto operator<=>(const NoValue&, const NoValue&) = default;
};

// The steps taken to reach an item (start) and start plus the width of the
// requested generation range (end, saturating). Compared in reversed order,
// so that of one position the smallest range is popped first.
struct RevWalkItemGenerationRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const RevWalkItemGenerationRange&, const RevWalkItemGenerationRange&) = default;
  friend std::strong_ordering operator<=>(const RevWalkItemGenerationRange& a,
                                          const RevWalkItemGenerationRange& b) {
    if (auto c = b.start <=> a.start; c != 0) return c;
    return b.end <=> a.end;
  }
};

template <typename P, typename V>
struct RevWalkWorkItem {
  P pos;
  V value;
  friend bool operator==(const RevWalkWorkItem&, const RevWalkWorkItem&) = default;
  friend auto operator<=>(const RevWalkWorkItem&, const RevWalkWorkItem&) = default;
};

template <typename P, typename V>
class RevWalkQueue {
 public:
  using Item = RevWalkWorkItem<P, V>;

  explicit RevWalkQueue(P min_pos) : min_pos_(min_pos) {}

  void push(P pos, V value = V{}) {
    if (pos < min_pos_) return;
    Item item{pos, value};
    if (held_) {
      if (!(item < *held_)) {
        heap_push(*held_);
        held_ = item;
      } else {
        heap_push(item);
      }
    } else if (items_.empty() || !(item < items_.front())) {
      held_ = item;
    } else {
      heap_push(item);
    }
  }

  template <typename Range>
  void extend(const Range& positions) {
    for (GlobalCommitPosition p : positions) push(P{p});
  }

  const Item* peek() const {
    if (held_) return &*held_;
    return items_.empty() ? nullptr : &items_.front();
  }

  std::optional<Item> pop() {
    if (held_) {
      std::optional<Item> out = held_;
      held_.reset();
      return out;
    }
    if (items_.empty()) return std::nullopt;
    std::pop_heap(items_.begin(), items_.end());
    Item out = items_.back();
    items_.pop_back();
    return out;
  }

  // Pops the next item when it is at `pos`.
  std::optional<Item> pop_eq(P pos) {
    const Item* top = peek();
    if (top == nullptr || !(top->pos == pos)) return std::nullopt;
    return pop();
  }

  // Pops every further item at `pos`.
  void skip_while_eq(P pos) {
    while (pop_eq(pos)) {
    }
  }

 private:
  void heap_push(const Item& item) {
    items_.push_back(item);
    std::push_heap(items_.begin(), items_.end());
  }

  std::vector<Item> items_;
  std::optional<Item> held_;
  P min_pos_;
};

}  // namespace vz_lib::default_index
