#include "diff/word_matching.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "util/invariant.h"
#include "util/os_random.h"

namespace vz_lib::diff {
namespace {

uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kP0 = 0xa0761d6478bd642full;
constexpr uint64_t kP1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3ull;

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// A window of each of the two sources still to be matched.
struct Task {
  size_t left_start;
  size_t left_end;
  size_t right_start;
  size_t right_end;
};

// The distinct tokens of one window with their recorded occurrence counts
// (at most kMaxOccurrences + 1), found by hash and compared by bytes.
class Histogram {
 public:
  Histogram(const DiffSource& source, size_t start, size_t end, const CompareBytesExactly& policy)
      : source_(source), policy_(policy) {
    const size_t n = end - start;
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    mask_ = capacity - 1;
    counts_.reserve(n);
    first_.reserve(n);
    entry_of_word_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const WordPosition pos = start + i;
      const uint32_t entry = find_or_insert(pos);
      entry_of_word_[i] = entry;
      if (counts_[entry] <= kMaxOccurrences) ++counts_[entry];
    }
  }

  size_t num_entries() const { return counts_.size(); }
  size_t count(uint32_t entry) const { return counts_[entry]; }
  // The entry of the token at local position i.
  uint32_t entry_of(size_t local) const { return entry_of_word_[local]; }
  // The entry holding a token equal to `word` of `other`, if any.
  std::optional<uint32_t> find(const DiffSource& other, WordPosition word) const {
    const uint64_t h = other.hash(word);
    const std::string_view text = other.word(word);
    for (size_t slot = h & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t entry = slots_[slot];
      if (entry == kEmpty) return std::nullopt;
      const WordPosition rep = first_[entry];
      if (source_.hash(rep) == h && policy_.eq(source_.word(rep), text)) return entry;
    }
  }
  WordPosition first_position(uint32_t entry) const { return first_[entry]; }

 private:
  static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();

  uint32_t find_or_insert(WordPosition pos) {
    const uint64_t h = source_.hash(pos);
    const std::string_view text = source_.word(pos);
    for (size_t slot = h & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t entry = slots_[slot];
      if (entry == kEmpty) {
        const auto fresh = static_cast<uint32_t>(counts_.size());
        slots_[slot] = fresh;
        counts_.push_back(0);
        first_.push_back(pos);
        return fresh;
      }
      const WordPosition rep = first_[entry];
      if (source_.hash(rep) == h && policy_.eq(source_.word(rep), text)) return entry;
    }
  }

  const DiffSource& source_;
  const CompareBytesExactly& policy_;
  size_t mask_ = 0;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> counts_;
  std::vector<WordPosition> first_;
  std::vector<uint32_t> entry_of_word_;
};

// The anchor step over one pair of windows: the anchors found, as global
// position pairs ascending in both, or none.
std::vector<std::pair<WordPosition, WordPosition>> find_anchors(const DiffSource& left, const DiffSource& right,
                                                                const Task& w,
                                                                const CompareBytesExactly& policy) {
  const Histogram left_hist(left, w.left_start, w.left_end, policy);
  size_t smallest = std::numeric_limits<size_t>::max();
  for (uint32_t e = 0; e < left_hist.num_entries(); ++e) smallest = std::min(smallest, left_hist.count(e));
  if (smallest > kMaxOccurrences) return {};
  const Histogram right_hist(right, w.right_start, w.right_end, policy);

  // The least count shared by some token on both sides.
  std::vector<uint32_t> right_entry_of(left_hist.num_entries(), std::numeric_limits<uint32_t>::max());
  size_t chosen = std::numeric_limits<size_t>::max();
  for (uint32_t e = 0; e < left_hist.num_entries(); ++e) {
    const size_t c = left_hist.count(e);
    if (c >= chosen) continue;
    const auto r = right_hist.find(left, left_hist.first_position(e));
    if (r && right_hist.count(*r) == c) {
      chosen = c;
      right_entry_of[e] = *r;
    }
  }
  if (chosen == std::numeric_limits<size_t>::max()) return {};

  // Selected tokens, numbered in entry order; the k-th occurrence on the
  // left pairs with the k-th on the right.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> selected_of_left(left_hist.num_entries(), kNone);
  std::vector<uint32_t> selected_of_right(right_hist.num_entries(), kNone);
  uint32_t num_selected = 0;
  for (uint32_t e = 0; e < left_hist.num_entries(); ++e) {
    if (left_hist.count(e) != chosen) continue;
    uint32_t r = right_entry_of[e];
    if (r == kNone) {
      const auto found = right_hist.find(left, left_hist.first_position(e));
      if (!found || right_hist.count(*found) != chosen) continue;
      r = *found;
    }
    selected_of_left[e] = num_selected;
    selected_of_right[r] = num_selected;
    ++num_selected;
  }

  // Left occurrences in ascending order; left_index_of[s * chosen + k] is the
  // index in that list of the k-th occurrence of selected token s.
  const size_t occurrences = static_cast<size_t>(num_selected) * chosen;
  std::vector<WordPosition> left_positions;
  left_positions.reserve(occurrences);
  std::vector<size_t> left_index_of(occurrences);
  std::vector<uint32_t> seen(num_selected, 0);
  for (size_t i = 0; i < w.left_end - w.left_start; ++i) {
    const uint32_t s = selected_of_left[left_hist.entry_of(i)];
    if (s == kNone || seen[s] == chosen) continue;
    left_index_of[static_cast<size_t>(s) * chosen + seen[s]++] = left_positions.size();
    left_positions.push_back(w.left_start + i);
  }
  std::vector<WordPosition> right_positions;
  right_positions.reserve(occurrences);
  std::vector<size_t> lcs_input;
  lcs_input.reserve(occurrences);
  std::fill(seen.begin(), seen.end(), 0);
  for (size_t i = 0; i < w.right_end - w.right_start; ++i) {
    const uint32_t s = selected_of_right[right_hist.entry_of(i)];
    if (s == kNone || seen[s] == chosen) continue;
    lcs_input.push_back(left_index_of[static_cast<size_t>(s) * chosen + seen[s]++]);
    right_positions.push_back(w.right_start + i);
  }

  const auto chain = find_lcs(lcs_input);
  std::vector<std::pair<WordPosition, WordPosition>> anchors;
  anchors.reserve(chain.size());
  for (const auto& [value, index] : chain) {
    anchors.emplace_back(left_positions[value], right_positions[index]);
  }
  return anchors;
}

bool words_equal(const DiffSource& left, WordPosition l, const DiffSource& right, WordPosition r,
                 const CompareBytesExactly& policy) {
  return left.hash(l) == right.hash(r) && policy.eq(left.word(l), right.word(r));
}

// The fallback without anchors: common leading tokens, then common trailing
// tokens among those after the leading ones.
void match_ends(const DiffSource& left, const DiffSource& right, const Task& w, const CompareBytesExactly& policy,
                std::vector<std::pair<WordPosition, WordPosition>>& found) {
  const size_t left_len = w.left_end - w.left_start;
  const size_t right_len = w.right_end - w.right_start;
  size_t j = 0;
  while (j < left_len && j < right_len &&
         words_equal(left, w.left_start + j, right, w.right_start + j, policy)) {
    ++j;
  }
  size_t tail = 0;
  while (tail < left_len - j && tail < right_len - j &&
         words_equal(left, w.left_end - 1 - tail, right, w.right_end - 1 - tail, policy)) {
    ++tail;
  }
  for (size_t i = 0; i < j; ++i) found.emplace_back(w.left_start + i, w.right_start + i);
  for (size_t i = tail; i >= 1; --i) found.emplace_back(w.left_end - i, w.right_end - i);
}

// Whether the two windows hold the same tokens in the same order. Such a
// window pair matches every token with its counterpart: each anchor step
// over it pairs the k-th occurrence on the left with the k-th on the right,
// which are at the same offset, so every anchor, and every window between
// two of them, is again an equal pair.
bool windows_equal(const DiffSource& left, const DiffSource& right, const Task& w,
                   const CompareBytesExactly& policy) {
  const size_t n = w.left_end - w.left_start;
  if (n != w.right_end - w.right_start) return false;
  for (size_t i = 0; i < n; ++i) {
    if (left.hash(w.left_start + i) != right.hash(w.right_start + i)) return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!policy.eq(left.word(w.left_start + i), right.word(w.right_start + i))) return false;
  }
  return true;
}

}  // namespace

DiffSource::DiffSource(std::string_view text, std::span<const ByteRange> ranges, const CompareBytesExactly& policy,
                       uint64_t seed)
    : text_(text), ranges_(ranges) {
  hashes_.reserve(ranges.size());
  for (const ByteRange& r : ranges) {
    if (r.start > r.end || r.end > text.size()) invariant_failed("token range outside its input");
    hashes_.push_back(policy.hash(text.substr(r.start, r.end - r.start), seed));
  }
}

uint64_t new_diff_seed() {
  thread_local uint64_t state = [] {
    uint64_t seed = 0;
    // A failure leaves a fixed seed: the hash only spreads tokens, it guards
    // nothing.
    (void)fill_os_random(std::as_writable_bytes(std::span(&seed, 1)));
    return seed;
  }();
  return splitmix64(state);
}

uint64_t CompareBytesExactly::hash(std::string_view text, uint64_t seed) const {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = seed ^ mix(n ^ kP0, kP1);
  while (n >= 16) {
    h = mix(load64(p) ^ kP1, load64(p + 8) ^ h);
    p += 16;
    n -= 16;
  }
  uint64_t a = 0;
  uint64_t b = 0;
  if (n >= 8) {
    a = load64(p);
    b = load64(p + n - 8);
  } else if (n > 0) {
    std::array<char, 8> tail{};
    std::memcpy(tail.data(), p, n);
    a = load64(tail.data());
  }
  return mix(a ^ kP2 ^ h, b ^ kP1 ^ text.size());
}

std::vector<std::pair<WordPosition, WordPosition>> collect_unchanged_words(const DiffSource& left,
                                                                           const DiffSource& right,
                                                                           const CompareBytesExactly& policy) {
  std::vector<std::pair<WordPosition, WordPosition>> found;
  found.reserve(std::min(left.size(), right.size()));
  // The windows whose anchors are being worked through, innermost last. A
  // frame takes its steps in order: the window before its first anchor, that
  // anchor, the window before the next one, ..., and after its last anchor
  // the rest of its window. A window that needs anchors of its own is a new
  // frame, finished before its parent takes its next step.
  struct Frame {
    Task window;
    std::vector<std::pair<WordPosition, WordPosition>> anchors;
    size_t step = 0;
  };
  std::vector<Frame> frames;
  const auto match = [&](const Task& w) {
    if (w.left_start == w.left_end || w.right_start == w.right_end) return;
    // Most windows between anchors are unchanged text: matched whole at
    // once, as the anchor steps would match them one level at a time.
    if (windows_equal(left, right, w, policy)) {
      for (size_t i = 0; i < w.left_end - w.left_start; ++i) found.emplace_back(w.left_start + i, w.right_start + i);
      return;
    }
    auto anchors = find_anchors(left, right, w, policy);
    if (anchors.empty()) {
      match_ends(left, right, w, policy, found);
      return;
    }
    frames.push_back({w, std::move(anchors), 0});
  };
  match({0, left.size(), 0, right.size()});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const size_t step = frame.step++;
    const size_t anchor = step / 2;
    if (anchor < frame.anchors.size() && step % 2 == 1) {
      found.push_back(frame.anchors[anchor]);
      continue;
    }
    const size_t left_start = anchor == 0 ? frame.window.left_start : frame.anchors[anchor - 1].first + 1;
    const size_t right_start = anchor == 0 ? frame.window.right_start : frame.anchors[anchor - 1].second + 1;
    if (anchor == frame.anchors.size()) {
      const Task rest{left_start, frame.window.left_end, right_start, frame.window.right_end};
      frames.pop_back();  // `frame` is gone from here on
      match(rest);
    } else {
      match({left_start, frame.anchors[anchor].first, right_start, frame.anchors[anchor].second});
    }
  }
  return found;
}

std::vector<std::pair<size_t, size_t>> find_lcs(std::span<const size_t> input) {
  if (input.empty()) return {};
  // piles[k]: the index last placed on pile k, whose chains have length k+1.
  std::vector<size_t> piles;
  std::vector<size_t> pile_values;
  std::vector<size_t> predecessor(input.size(), std::numeric_limits<size_t>::max());
  size_t end_index = 0;
  for (size_t r = 0; r < input.size(); ++r) {
    const auto it = std::lower_bound(pile_values.begin(), pile_values.end(), input[r]);
    const auto k = static_cast<size_t>(it - pile_values.begin());
    if (k > 0) predecessor[r] = piles[k - 1];
    if (k == piles.size()) {
      piles.push_back(r);
      pile_values.push_back(input[r]);
      end_index = r;  // the first element on a new last pile
    } else {
      piles[k] = r;
      pile_values[k] = input[r];
    }
  }
  std::vector<std::pair<size_t, size_t>> result;
  result.reserve(piles.size());
  for (size_t i = end_index; i != std::numeric_limits<size_t>::max(); i = predecessor[i]) {
    result.emplace_back(input[i], i);
  }
  std::reverse(result.begin(), result.end());
  return result;
}

}  // namespace vz_lib::diff
