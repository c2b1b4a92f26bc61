// Merge<T>: a value that may be in conflict, held as an odd number of terms
// that alternate between added and removed values (add 0, remove 0, add 1,
// ..., add n). One term is a resolved value. Used for the root trees of
// commits (Merge<TreeId>), the entries of conflicted trees, file contents,
// executable bits, conflict labels and ref targets.
//
// An even term count can only come from a programming error: every
// constructor stops the process on one. Code that builds a merge from stored
// data checks the count first (try_from_vec).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vz_lib/config.h"
#include "vz_lib/content_hash.h"

namespace vz_lib::merge {

// Stops the process with a merge invariant's message (defined in merge.cc).
[[noreturn]] void merge_invariant_failed(const char* message);

// Whether sides that made the same change from the same base resolve to it
// (accept) or stay in conflict (keep). Settings words "keep" and "accept".
enum class SameChange : uint8_t { kKeep, kAccept };

// How terms are compared: by value, and pointer terms (the terms of
// as_ref()) by the values they point to, null equal to null.
template <typename T>
struct TermEqual {
  bool operator()(const T& a, const T& b) const { return a == b; }
};
template <typename T>
struct TermEqual<const T*> {
  bool operator()(const T* a, const T* b) const {
    if (a == nullptr || b == nullptr) return a == b;
    return a == b || *a == *b;
  }
};

// The position of the term a conflict resolves to without looking into the
// values, or none. One term: itself. Three terms: add0 when both adds agree
// under accept, add1 when add0 equals the remove, add0 when add1 equals the
// remove. Five or more: values weighted +1 per add and -1 per remove; values
// that cancel drop out; one value left wins, and with two left accept takes
// the positive one.
template <typename T>
std::optional<size_t> trivial_merge_index(std::span<const T> terms, SameChange rule) {
  const TermEqual<T> eq;
  if (terms.size() % 2 == 0) merge_invariant_failed("trivial_merge() requires an odd number of terms");
  if (terms.size() == 1) return 0;
  if (terms.size() == 3) {
    if (rule == SameChange::kAccept && eq(terms[0], terms[2])) return 0;
    if (eq(terms[0], terms[1])) return 2;
    if (eq(terms[2], terms[1])) return 0;
    return std::nullopt;
  }
  struct Count {
    size_t first_position;
    int64_t sum;
  };
  std::vector<Count> counts;
  for (size_t i = 0; i < terms.size(); ++i) {
    const int64_t weight = i % 2 == 0 ? 1 : -1;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const Count& c) { return eq(terms[c.first_position], terms[i]); });
    if (it == counts.end()) {
      counts.push_back({i, weight});
    } else {
      it->sum += weight;
    }
  }
  std::erase_if(counts, [](const Count& c) { return c.sum == 0; });
  if (counts.size() == 1) return counts[0].first_position;
  if (counts.size() == 2 && rule == SameChange::kAccept) {
    return counts[0].sum > 0 ? counts[0].first_position : counts[1].first_position;
  }
  return std::nullopt;
}

namespace detail {

// A vector that keeps one element inline, so a resolved merge allocates
// nothing for its term.
template <typename T>
class SmallVec1 {
 public:
  SmallVec1() = default;
  SmallVec1(const SmallVec1& other) {
    reserve(other.size_);
    for (const T& v : other) push_back(v);
  }
  SmallVec1(SmallVec1&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { steal(other); }
  SmallVec1& operator=(const SmallVec1& other) {
    if (this != &other) {
      SmallVec1 copy(other);
      clear_and_free();
      steal(copy);
    }
    return *this;
  }
  SmallVec1& operator=(SmallVec1&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      clear_and_free();
      steal(other);
    }
    return *this;
  }
  ~SmallVec1() { clear_and_free(); }

  size_t size() const { return size_; }
  T* data() { return heap_ ? heap_ : inline_ptr(); }
  const T* data() const { return heap_ ? heap_ : inline_ptr(); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }

  void reserve(size_t n) {
    if (n <= capacity()) return;
    T* fresh = std::allocator<T>().allocate(n);
    T* old = data();
    for (size_t i = 0; i < size_; ++i) {
      std::construct_at(fresh + i, std::move(old[i]));
      std::destroy_at(old + i);
    }
    if (heap_) std::allocator<T>().deallocate(heap_, heap_capacity_);
    heap_ = fresh;
    heap_capacity_ = n;
  }
  void push_back(T value) {
    if (size_ == capacity()) reserve(size_ < 2 ? 4 : size_ * 2);
    std::construct_at(data() + size_, std::move(value));
    ++size_;
  }

 private:
  T* inline_ptr() { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_ptr() const { return std::launder(reinterpret_cast<const T*>(inline_)); }
  size_t capacity() const { return heap_ ? heap_capacity_ : 1; }
  void clear_and_free() {
    std::destroy_n(data(), size_);
    if (heap_) std::allocator<T>().deallocate(heap_, heap_capacity_);
    heap_ = nullptr;
    heap_capacity_ = 0;
    size_ = 0;
  }
  // Takes other's elements; other is left empty.
  void steal(SmallVec1& other) {
    if (other.heap_) {
      heap_ = std::exchange(other.heap_, nullptr);
      heap_capacity_ = std::exchange(other.heap_capacity_, 0);
      size_ = std::exchange(other.size_, 0);
      return;
    }
    if (other.size_ == 1) {
      std::construct_at(inline_ptr(), std::move(*other.inline_ptr()));
      std::destroy_at(other.inline_ptr());
    }
    size_ = std::exchange(other.size_, 0);
  }

  alignas(T) std::byte inline_[sizeof(T)];
  T* heap_ = nullptr;
  size_t heap_capacity_ = 0;
  size_t size_ = 0;
};

// Every second element of a span, starting at `offset`.
template <typename T>
class Strided {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;
    Iterator() = default;
    explicit Iterator(T* p) : p_(p) {}
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    Iterator& operator++() {
      p_ += 2;
      return *this;
    }
    Iterator operator++(int) {
      Iterator copy = *this;
      p_ += 2;
      return copy;
    }
    friend bool operator==(Iterator a, Iterator b) { return a.p_ == b.p_; }

   private:
    T* p_ = nullptr;
  };

  Strided(std::span<T> all, size_t offset)
      : first_(all.data() + offset), count_(all.size() > offset ? (all.size() - offset + 1) / 2 : 0) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(first_ + 2 * count_); }
  size_t size() const { return count_; }
  T& operator[](size_t i) const { return first_[2 * i]; }

 private:
  T* first_;
  size_t count_;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

}  // namespace detail

template <typename T>
class Merge;

// A list of terms in interleaved order, grown term by term; build() checks
// the count.
template <typename T>
class MergeBuilder {
 public:
  MergeBuilder() = default;
  void reserve(size_t n) { terms_.reserve(n); }
  void push_back(T term) { terms_.push_back(std::move(term)); }
  template <typename Range>
  void extend(Range&& range) {
    if constexpr (std::ranges::sized_range<Range>) terms_.reserve(terms_.size() + std::ranges::size(range));
    for (auto&& v : range) terms_.push_back(std::forward<decltype(v)>(v));
  }
  size_t size() const { return terms_.size(); }
  // Stops the process on an even count ("must have an odd number of terms").
  Merge<T> build() &&;

 private:
  friend class Merge<T>;
  detail::SmallVec1<T> terms_;
};

template <typename T>
class Merge {
 public:
  using value_type = T;

  // The resolved merge of one value.
  static Merge resolved(T value) {
    Merge m;
    m.terms_.push_back(std::move(value));
    return m;
  }
  // Terms already in interleaved order; an even count stops the process.
  static Merge from_vec(std::vector<T> terms) {
    auto m = try_from_vec(std::move(terms));
    if (!m) merge_invariant_failed("must have an odd number of terms");
    return std::move(*m);
  }
  static Merge from_vec(std::initializer_list<T> terms) { return from_vec(std::vector<T>(terms)); }
  // The same, for stored data: none for an even count (none included).
  static std::optional<Merge> try_from_vec(std::vector<T> terms) {
    if (terms.size() % 2 == 0) return std::nullopt;
    Merge m;
    m.terms_.reserve(terms.size());
    for (auto&& t : terms) m.terms_.push_back(std::move(t));
    return m;
  }
  // add 0, then remove i and add i+1 for each i.
  static Merge from_removes_adds(std::vector<T> removes, std::vector<T> adds) {
    if (adds.empty()) merge_invariant_failed("must have at least one add");
    if (adds.size() != removes.size() + 1) merge_invariant_failed("must have one more adds than removes");
    Merge m;
    m.terms_.reserve(adds.size() + removes.size());
    m.terms_.push_back(std::move(adds[0]));
    for (size_t i = 0; i < removes.size(); ++i) {
      m.terms_.push_back(std::move(removes[i]));
      m.terms_.push_back(std::move(adds[i + 1]));
    }
    return m;
  }

  // Terms in stored order.
  size_t size() const { return terms_.size(); }
  const T* begin() const { return terms_.begin(); }
  const T* end() const { return terms_.end(); }
  const T& operator[](size_t i) const { return terms_[i]; }
  std::span<const T> terms() const { return {terms_.data(), terms_.size()}; }
  std::vector<T> to_vec() const { return {begin(), end()}; }
  std::vector<T> into_vec() && {
    std::vector<T> out;
    out.reserve(terms_.size());
    for (T& t : terms_) out.push_back(std::move(t));
    return out;
  }

  // The terms at even positions (adds) and at odd positions (removes).
  detail::Strided<const T> adds() const { return {terms(), 0}; }
  detail::Strided<const T> removes() const { return {terms(), 1}; }
  const T& first() const { return terms_[0]; }
  bool is_resolved() const { return terms_.size() == 1; }
  // The single value, or null when conflicted.
  const T* as_resolved() const { return is_resolved() ? &terms_[0] : nullptr; }
  size_t num_sides() const { return terms_.size() / 2 + 1; }
  // For merges of optional values (or of pointers): false only for the
  // resolved merge of an absent value.
  bool is_present() const
    requires(detail::IsOptional<T>::value || std::is_pointer_v<T>)
  {
    return !(is_resolved() && !static_cast<bool>(terms_[0]));
  }

  // The value when resolved, else the merge itself as the error.
  std::expected<T, Merge> into_resolved() && {
    if (is_resolved()) return std::move(terms_[0]);
    return std::unexpected(std::move(*this));
  }
  // The removes, then the adds, each in stored order.
  std::pair<std::vector<T>, std::vector<T>> into_removes_adds() && {
    std::pair<std::vector<T>, std::vector<T>> out;
    for (size_t i = 0; i < terms_.size(); ++i) {
      (i % 2 == 0 ? out.second : out.first).push_back(std::move(terms_[i]));
    }
    return out;
  }

  // A merge of pointers to these terms; it must not outlive this merge.
  Merge<const T*> as_ref() const {
    return map([](const T& t) { return &t; });
  }
  // Copies of the values pointed to (for a merge made by as_ref()).
  auto cloned() const
    requires std::is_pointer_v<T>
  {
    using V = std::remove_cvref_t<std::remove_pointer_t<T>>;
    return map([](T p) { return V(*p); });
  }

  // f applied to each term, in order.
  template <typename F>
  auto map(F&& f) const -> Merge<std::remove_cvref_t<std::invoke_result_t<F, const T&>>> {
    using U = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    Merge<U> out;
    out.terms_.reserve(terms_.size());
    for (const T& t : terms_) out.terms_.push_back(std::invoke(f, t));
    return out;
  }
  // f (returning std::expected) applied to each term in order; the first
  // failure is the result.
  template <typename F>
  auto try_map(F&& f) const {
    using R = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    static_assert(detail::IsExpected<R>::value, "try_map wants a function returning std::expected");
    using U = typename R::value_type;
    using E = typename R::error_type;
    Merge<U> out;
    out.terms_.reserve(terms_.size());
    for (const T& t : terms_) {
      R r = std::invoke(f, t);
      if (!r) return std::expected<Merge<U>, E>(std::unexpect, std::move(r.error()));
      out.terms_.push_back(std::move(*r));
    }
    return std::expected<Merge<U>, E>(std::move(out));
  }
  // The per-term operations of a conflicted value, awaited together. The
  // engine's stores complete their reads at once, so they run in term order;
  // results keep term order and the first failure ends the whole.
  template <typename F>
  auto try_map_joined(F&& f) const {
    return try_map(std::forward<F>(f));
  }

  // The term a trivial merge resolves to (see trivial_merge_index), or null.
  const T* resolve_trivial(SameChange rule) const {
    const auto index = trivial_merge_index<T>(terms(), rule);
    return index ? &terms_[*index] : nullptr;
  }

  // The positions kept by simplify(), in simplified order: each add equal
  // to some remove cancels with it, and the add after that remove takes the
  // cancelled add's place. A, B, C, A, D gives 4, 1, 2.
  std::vector<size_t> get_simplified_mapping() const {
    const TermEqual<T> eq;
    std::vector<size_t> mapping(terms_.size());
    for (size_t i = 0; i < mapping.size(); ++i) mapping[i] = i;
    size_t a = 0;
    while (a < mapping.size()) {
      const T& add = terms_[mapping[a]];
      std::optional<size_t> remove;
      for (size_t r = 1; r < mapping.size(); r += 2) {
        if (eq(terms_[mapping[r]], add)) {
          remove = r;
          break;
        }
      }
      if (!remove) {
        a += 2;
        continue;
      }
      std::swap(mapping[*remove + 1], mapping[a]);
      mapping.erase(mapping.begin() + static_cast<ptrdiff_t>(*remove),
                    mapping.begin() + static_cast<ptrdiff_t>(*remove + 2));
    }
    return mapping;
  }
  // Copies of the terms that do not cancel; this merge is left as it was.
  Merge simplify() const {
    Merge out;
    const auto mapping = get_simplified_mapping();
    out.terms_.reserve(mapping.size());
    for (const size_t i : mapping) out.terms_.push_back(terms_[i]);
    return out;
  }
  // Writes the terms of a merge shaped like simplify()'s result back to
  // the positions they came from.
  Merge update_from_simplified(Merge simplified) && {
    const auto mapping = get_simplified_mapping();
    if (mapping.size() != simplified.size()) {
      merge_invariant_failed("assertion failed: simplified merge has the mapping's number of terms");
    }
    for (size_t i = 0; i < mapping.size(); ++i) terms_[mapping[i]] = std::move(simplified.terms_[i]);
    return std::move(*this);
  }

  // A list of the terms.
  void hash_content(content_hash::Blake2b512& state) const { content_hash::hash_list(*this, state); }

  friend bool operator==(const Merge& a, const Merge& b) {
    const TermEqual<T> eq;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), eq);
  }

 private:
  template <typename U>
  friend class Merge;
  friend class MergeBuilder<T>;
  Merge() = default;

  detail::SmallVec1<T> terms_;
};

template <typename T>
Merge<T> MergeBuilder<T>::build() && {
  if (terms_.size() % 2 == 0) merge_invariant_failed("must have an odd number of terms");
  Merge<T> m;
  m.terms_ = std::move(terms_);
  return m;
}

// One merge of the terms of a merge of merges: the first outer term's
// terms, then for each outer remove R and add A, R's terms negated (rotated
// left by one and swapped pairwise, so R's adds land on remove positions)
// and A's terms as they are. Nothing is simplified.
template <typename T>
Merge<T> flatten_nested(Merge<Merge<T>> nested) {
  std::vector<Merge<T>> outer = std::move(nested).into_vec();
  MergeBuilder<T> builder;
  size_t total = 0;
  for (const auto& m : outer) total += m.size();
  builder.reserve(total);
  for (size_t i = 0; i < outer.size(); ++i) {
    std::vector<T> inner = std::move(outer[i]).into_vec();
    if (i % 2 == 1) {
      std::rotate(inner.begin(), inner.begin() + 1, inner.end());
      for (size_t j = 0; j + 1 < inner.size(); j += 2) std::swap(inner[j], inner[j + 1]);
    }
    for (T& t : inner) builder.push_back(std::move(t));
  }
  return std::move(builder).build();
}

// An ordered pair of two values of one type.
template <typename T>
struct Diff {
  T before;
  T after;
  friend bool operator==(const Diff&, const Diff&) = default;
};

}  // namespace vz_lib::merge

namespace vz_lib::config {

// "keep" or "accept" (or a one-key table naming one).
template <>
struct ConfigDecode<merge::SameChange> {
  static std::expected<merge::SameChange, std::string> decode(const ConfigItem& value);
};

}  // namespace vz_lib::config
