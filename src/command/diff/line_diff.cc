#include "command/diff/line_diff.h"

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

namespace ombrel_cli {
namespace {

using Index = std::ptrdiff_t;

// Change flags of one side with a zero sentinel before the first and after
// the last element, so that scans may look one step past either end.
class Flags {
 public:
  explicit Flags(Index n) : store_(static_cast<size_t>(n) + 2, 0) {}
  char& operator[](Index i) { return store_[static_cast<size_t>(i + 1)]; }
  char operator[](Index i) const { return store_[static_cast<size_t>(i + 1)]; }

 private:
  std::vector<char> store_;
};

// Myers's O(ND) algorithm in linear space: find the middle snake of the
// remaining box, split there and recurse. No cost limit and no heuristics,
// so the script is minimal. Marks changed elements in two flag arrays.
class Myers {
 public:
  Myers(const std::uint32_t* a, Index n, const std::uint32_t* b, Index m, Flags& a_changed,
        Flags& b_changed)
      : a_(a),
        b_(b),
        a_changed_(a_changed),
        b_changed_(b_changed),
        forward_(static_cast<size_t>(n + m + 3)),
        backward_(static_cast<size_t>(n + m + 3)),
        offset_(m + 1) {}

  void compare(Index xoff, Index xlim, Index yoff, Index ylim) {
    while (xoff < xlim && yoff < ylim && a_[xoff] == b_[yoff]) ++xoff, ++yoff;
    while (xlim > xoff && ylim > yoff && a_[xlim - 1] == b_[ylim - 1]) --xlim, --ylim;
    if (xoff == xlim) {
      for (Index y = yoff; y < ylim; ++y) b_changed_[y] = 1;
    } else if (yoff == ylim) {
      for (Index x = xoff; x < xlim; ++x) a_changed_[x] = 1;
    } else {
      // Both halves cost strictly less than the whole, so this ends.
      const auto [x, y] = middle_snake(xoff, xlim, yoff, ylim);
      compare(xoff, x, yoff, y);
      compare(x, xlim, y, ylim);
    }
  }

 private:
  Index& fwd(Index diagonal) { return forward_[static_cast<size_t>(diagonal + offset_)]; }
  Index& bwd(Index diagonal) { return backward_[static_cast<size_t>(diagonal + offset_)]; }

  // A point on an optimal path through the box that splits the edit cost
  // in halves. Diagonals are numbered x - y.
  std::pair<Index, Index> middle_snake(Index xoff, Index xlim, Index yoff, Index ylim) {
    const Index dmin = xoff - ylim;
    const Index dmax = xlim - yoff;
    const Index fmid = xoff - yoff;
    const Index bmid = xlim - ylim;
    Index fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fwd(fmid) = xoff;
    bwd(bmid) = xlim;
    for (;;) {
      // One more edit forwards, on every reachable diagonal.
      if (fmin > dmin) {
        fwd(--fmin - 1) = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        fwd(++fmax + 1) = -1;
      } else {
        --fmax;
      }
      for (Index d = fmax; d >= fmin; d -= 2) {
        const Index lo = fwd(d - 1);
        const Index hi = fwd(d + 1);
        Index x = lo >= hi ? lo + 1 : hi;
        Index y = x - d;
        while (x < xlim && y < ylim && a_[x] == b_[y]) ++x, ++y;
        fwd(d) = x;
        if (odd && bmin <= d && d <= bmax && bwd(d) <= x) return {x, y};
      }
      // One more edit backwards.
      if (bmin > dmin) {
        bwd(--bmin - 1) = std::numeric_limits<Index>::max();
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        bwd(++bmax + 1) = std::numeric_limits<Index>::max();
      } else {
        --bmax;
      }
      for (Index d = bmax; d >= bmin; d -= 2) {
        const Index lo = bwd(d - 1);
        const Index hi = bwd(d + 1);
        Index x = lo < hi ? lo : hi - 1;
        Index y = x - d;
        while (x > xoff && y > yoff && a_[x - 1] == b_[y - 1]) --x, --y;
        bwd(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= fwd(d)) return {x, y};
      }
    }
  }

  const std::uint32_t* a_;
  const std::uint32_t* b_;
  Flags& a_changed_;
  Flags& b_changed_;
  std::vector<Index> forward_;
  std::vector<Index> backward_;
  Index offset_;
};

// Which ids occur in a sequence, for ids that are dense (as the interner
// gives them) or not.
class IdSet {
 public:
  explicit IdSet(std::span<const std::uint32_t> ids) {
    std::uint32_t max_id = 0;
    for (std::uint32_t id : ids) max_id = std::max(max_id, id);
    dense_ = static_cast<size_t>(max_id) <= 8 * ids.size() + 64;
    if (dense_) {
      present_.assign(static_cast<size_t>(max_id) + 1, 0);
      for (std::uint32_t id : ids) present_[id] = 1;
    } else {
      sparse_.insert(ids.begin(), ids.end());
    }
  }
  bool contains(std::uint32_t id) const {
    if (dense_) return id < present_.size() && present_[id] != 0;
    return sparse_.contains(id);
  }

 private:
  bool dense_ = true;
  std::vector<char> present_;
  std::unordered_set<std::uint32_t> sparse_;
};

// Marks the changes of a minimal script. Elements that occur nowhere in the
// other sequence are changes in every script, so they are marked up front
// and the search runs on the rest; the longest common subsequence is the
// same with or without them.
void mark_changes(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                  Flags& a_changed, Flags& b_changed) {
  const IdSet in_b(b);
  const IdSet in_a(a);
  std::vector<std::uint32_t> ra, rb;
  std::vector<Index> a_at, b_at;  // reduced index -> full index
  for (size_t i = 0; i < a.size(); ++i) {
    if (in_b.contains(a[i])) {
      ra.push_back(a[i]);
      a_at.push_back(static_cast<Index>(i));
    } else {
      a_changed[static_cast<Index>(i)] = 1;
    }
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (in_a.contains(b[j])) {
      rb.push_back(b[j]);
      b_at.push_back(static_cast<Index>(j));
    } else {
      b_changed[static_cast<Index>(j)] = 1;
    }
  }
  const Index n = static_cast<Index>(ra.size());
  const Index m = static_cast<Index>(rb.size());
  Flags ra_changed(n), rb_changed(m);
  Myers(ra.data(), n, rb.data(), m, ra_changed, rb_changed).compare(0, n, 0, m);
  for (Index k = 0; k < n; ++k) {
    if (ra_changed[k]) a_changed[a_at[static_cast<size_t>(k)]] = 1;
  }
  for (Index k = 0; k < m; ++k) {
    if (rb_changed[k]) b_changed[b_at[static_cast<size_t>(k)]] = 1;
  }
}

// Slides each run of changes of one side along identical neighbours: first
// up as far as it goes and then down as far as it goes, absorbing the runs it
// meets, until it stops growing; then back up to where it meets a change of
// the other side, if it passed one, so that deletions and insertions stay
// together as one changed block. Moving a run along equal elements keeps the
// script minimal. `j` follows the position in the other side that
// corresponds to `i` (the same count of unchanged elements before it).
void compact_side(std::span<const std::uint32_t> ids, Flags& changed, const Flags& other_changed) {
  const Index n = static_cast<Index>(ids.size());
  Index i = 0;
  Index j = 0;
  for (;;) {
    while (i < n && !changed[i]) {
      while (other_changed[j]) ++j;
      ++j;  // the unchanged partner of element i
      ++i;
    }
    if (i == n) return;
    Index start = i;
    while (changed[++i]) {
    }
    while (other_changed[j]) ++j;

    Index corresponding;
    Index length;
    do {
      length = i - start;
      // Up, while the element above the run equals the run's last one.
      while (start > 0 && ids[static_cast<size_t>(start - 1)] == ids[static_cast<size_t>(i - 1)]) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (changed[start - 1]) --start;
        while (other_changed[--j]) {
        }
      }
      // The end of the run as far down as it still touches a change of the
      // other side; n when it touches none.
      corresponding = other_changed[j - 1] ? i : n;
      // Down, while the run's first element equals the one below it.
      while (i != n && ids[static_cast<size_t>(start)] == ids[static_cast<size_t>(i)]) {
        changed[start++] = 0;
        changed[i++] = 1;
        while (changed[i]) ++i;
        while (other_changed[++j]) corresponding = i;
      }
    } while (length != i - start);

    while (corresponding < i) {
      changed[--start] = 1;
      changed[--i] = 0;
      while (other_changed[--j]) {
      }
    }
  }
}

std::vector<DiffRun> runs_from_flags(Index n, Index m, const Flags& a_changed,
                                     const Flags& b_changed) {
  std::vector<DiffRun> runs;
  Index i = 0;
  Index j = 0;
  const auto push = [&](DiffOpKind kind, Index old_start, Index new_start, Index length) {
    if (length > 0) {
      runs.push_back({kind, static_cast<size_t>(old_start), static_cast<size_t>(new_start),
                      static_cast<size_t>(length)});
    }
  };
  while (i < n || j < m) {
    Index start_i = i;
    Index start_j = j;
    while (i < n && j < m && !a_changed[i] && !b_changed[j]) ++i, ++j;
    push(DiffOpKind::Equal, start_i, start_j, i - start_i);
    start_i = i;
    while (i < n && a_changed[i]) ++i;
    push(DiffOpKind::Delete, start_i, j, i - start_i);
    start_j = j;
    while (j < m && b_changed[j]) ++j;
    push(DiffOpKind::Insert, i, start_j, j - start_j);
  }
  return runs;
}

}  // namespace

std::vector<DiffRun> diff_ids(std::span<const std::uint32_t> old_ids,
                              std::span<const std::uint32_t> new_ids) {
  const Index n = static_cast<Index>(old_ids.size());
  const Index m = static_cast<Index>(new_ids.size());
  Flags a_changed(n), b_changed(m);
  mark_changes(old_ids, new_ids, a_changed, b_changed);
  compact_side(old_ids, a_changed, b_changed);
  compact_side(new_ids, b_changed, a_changed);
  return runs_from_flags(n, m, a_changed, b_changed);
}

std::uint32_t TextInterner::id(std::string_view text) {
  const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(ids_.size()));
  return it->second;
}

std::vector<std::uint32_t> TextInterner::ids(std::span<const std::string_view> texts) {
  std::vector<std::uint32_t> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) out.push_back(id(t));
  return out;
}

std::vector<DiffRun> diff_texts(std::span<const std::string_view> old_texts,
                                std::span<const std::string_view> new_texts) {
  TextInterner interner;
  const std::vector<std::uint32_t> a = interner.ids(old_texts);
  const std::vector<std::uint32_t> b = interner.ids(new_texts);
  return diff_ids(a, b);
}

std::vector<std::string_view> split_lines_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string_view> split_lines_any_eol(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace ombrel_cli
