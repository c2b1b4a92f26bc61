#include "base/io_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace ombrel_cli {

IoError IoError::last_os_error() { return from_os(errno); }

IoError IoError::from_os(int errnum) {
  IoError e;
  e.os_code_ = errnum;
  return e;
}

IoError IoError::custom(std::string text) {
  IoError e;
  e.text_ = std::move(text);
  return e;
}

std::string IoError::message() const {
  if (os_code_) return system_error_text(*os_code_);
  return text_;
}

std::string system_error_text(int errnum) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace ombrel_cli
