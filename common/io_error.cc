#include "common/io_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace common {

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
  // The English description whatever the locale, so that the text never
  // depends on the user's language settings.
  if (const char* text = strerrordesc_np(errnum)) {
    return fmt::format("{} (os error {})", text, errnum);
  }
  return fmt::format("Unknown error {} (os error {})", errnum, errnum);
}

}  // namespace common
