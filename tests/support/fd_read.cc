/*
 * Reads a descriptor in 4096-byte blocks until read returns zero or an error, and returns every
 * byte gathered.
 */
#include "support/fd_read.h"

#include <unistd.h>

namespace ombrel_cli::testing {

std::string read_to_end(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

}  // namespace ombrel_cli::testing
