// Any module's error value as a type-erased engine Error, so that it can
// travel as the cause of another error. The value needs `message()` and
// either `cause()` or `source()` (its cause as an ErrorPtr, possibly null).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "vz_lib/error.h"

namespace vz_lib {

template <typename E>
class ErrorValue final : public Error {
 public:
  explicit ErrorValue(E error) : error_(std::move(error)) {}
  std::string message() const override { return error_.message(); }
  ErrorPtr source() const override {
    if constexpr (requires { error_.cause(); }) {
      return error_.cause();
    } else {
      return error_.source();
    }
  }
  const E& value() const { return error_; }

 private:
  E error_;
};

template <typename E>
ErrorPtr to_error_ptr(E error) {
  return std::make_shared<ErrorValue<E>>(std::move(error));
}

}  // namespace vz_lib
