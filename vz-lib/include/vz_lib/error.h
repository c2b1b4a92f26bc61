// A type-erased engine error, for the places where an error of any module
// travels as the cause of another (for instance the conversion error inside a
// configuration error).
#pragma once

#include <memory>
#include <string>
#include <system_error>

namespace vz_lib {

// An error whose concrete type the receiver does not need: its display text
// and the error that caused it, if any. Immutable, so a shared handle may
// cross threads.
class Error {
 public:
  virtual ~Error() = default;
  // The error's own text, without its causes.
  virtual std::string message() const = 0;
  // The error that caused this one, or null.
  virtual std::shared_ptr<const Error> source() const { return nullptr; }
};

using ErrorPtr = std::shared_ptr<const Error>;

// An error made of a fixed text and an optional cause.
ErrorPtr make_error(std::string text, ErrorPtr source = nullptr);

// An operating-system error as a cause: its text and its code.
class SystemError final : public Error {
 public:
  explicit SystemError(std::error_code code) : code_(code) {}
  std::string message() const override { return code_.message(); }
  std::error_code code() const { return code_; }

 private:
  std::error_code code_;
};
inline ErrorPtr system_error(std::error_code code) { return std::make_shared<SystemError>(code); }

}  // namespace vz_lib
