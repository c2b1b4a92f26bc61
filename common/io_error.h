// An I/O failure: either an error number reported by the operating system or
// a text made by the code that failed, optionally wrapping a cause.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace common {

class IoError {
 public:
  // The error of the last failed system call (reads errno).
  static IoError last_os_error();
  // An error number reported by the operating system.
  static IoError from_os(int errnum);
  // An error whose whole text the caller composes.
  static IoError custom(std::string text);

  // "{strerror} (os error {n})" for system errors, else the custom text.
  std::string message() const;
  // The error number, for system errors only.
  std::optional<int> raw_os_error() const { return os_code_; }

 private:
  std::optional<int> os_code_;
  std::string text_;
};

// "{description} (os error {n})" with the C library's English description,
// the same in every locale: "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

}  // namespace common
