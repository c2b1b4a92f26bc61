/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked, and
 * retrying calls interrupted by a signal (EINTR).
 */
#include "util/os_random.h"

#include <sys/random.h>

#include <cerrno>

namespace vz_lib {

std::expected<void, std::error_code> fill_os_random(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace vz_lib
