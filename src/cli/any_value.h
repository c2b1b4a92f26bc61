// AnyValue: one stored argument value, of whatever type its value parser
// gives (std::string, numbers, enums, parsed references, bool for flags).
//
// It is made only through AnyValue::of<T>() and read back only as the same
// T. No constructor takes an arbitrary type, so nothing converts to an
// AnyValue by accident, and a result type such as
// std::expected<AnyValue, std::string> stays an ordinary type to overload
// resolution (a std::any in its place makes constraint checks recurse).
#pragma once

#include <any>
#include <utility>

namespace ombrel_cli::cli {

class AnyValue {
 public:
  template <class T>
  static AnyValue of(T value) {
    return AnyValue(Made{}, std::any(std::move(value)));
  }

  // The value when it was stored as T; nullptr otherwise.
  template <class T>
  const T* get() const {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  T* get() {
    return std::any_cast<T>(&value_);
  }

 private:
  struct Made {};
  AnyValue(Made, std::any value) : value_(std::move(value)) {}

  std::any value_;
};

}  // namespace ombrel_cli::cli
