#include "base/closed_output.h"

#include <cerrno>

#include <poll.h>

namespace ombrel_cli {

bool reader_has_gone(int fd, int errnum) {
  if (errnum != EPIPE) return false;
  // A pipe with no reader left polls as POLLERR on its writing end; a socket
  // whose peer shut down polls as POLLHUP or POLLERR.
  pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace ombrel_cli
