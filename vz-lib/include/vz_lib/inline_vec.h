// A short list of plain values that keeps up to N of them inline and moves
// to the heap only when it grows past N. For trivially copyable values
// (byte ranges, string views), where most lists hold one or two elements.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace vz_lib {

template <typename T, size_t N>
class InlineVec {
  static_assert(std::is_trivially_copyable_v<T>, "InlineVec holds plain values only");

 public:
  InlineVec() = default;
  InlineVec(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& v : values) push_back(v);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return size_ <= N ? inline_.data() : heap_.data(); }
  const T* data() const { return size_ <= N ? inline_.data() : heap_.data(); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void reserve(size_t n) {
    if (n > N) heap_.reserve(n);
  }
  void push_back(T value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      if (size_ == N) heap_.assign(inline_.begin(), inline_.begin() + N);
      heap_.push_back(value);
    }
    ++size_;
  }

  friend bool operator==(const InlineVec& a, const InlineVec& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> heap_;  // every element once the list outgrows N
  size_t size_ = 0;
};

}  // namespace vz_lib
