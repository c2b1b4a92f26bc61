/*
 * Fills buffers from getrandom, asking again until every byte is filled, and builds alphanumeric
 * names by mapping each random byte onto a 62-character alphabet.
 */
#include "base/random_text.h"

#include <cerrno>

#include <sys/random.h>

namespace ombrel_cli {

std::expected<void, IoError> random_bytes(std::span<unsigned char> out) {
  size_t got = 0;
  while (got < out.size()) {
    // getrandom may return fewer bytes than asked for, so each call resumes at the first unfilled
    // byte. An interrupted call is retried.
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    got += static_cast<size_t>(n);
  }
  return {};
}

std::expected<std::string, IoError> random_alphanumeric(std::size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string raw(length, '\0');
  auto filled = random_bytes(std::span(reinterpret_cast<unsigned char*>(raw.data()), raw.size()));
  if (!filled) return std::unexpected(filled.error());
  // sizeof counts the closing NUL, so the divisor is 62.
  for (char& c : raw) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  return raw;
}

}  // namespace ombrel_cli
