// A type-erased engine error, for the places where an error of any module
// travels as the cause of another (for instance the conversion error inside a
// configuration error).
#pragma once

#include <memory>
#include <string>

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

}  // namespace vz_lib
