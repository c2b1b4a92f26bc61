#include "base/drawn_line.h"

#include <unistd.h>

#include <atomic>

namespace ombrel_cli {
namespace {

// The descriptor of the marked line, -1 for none. Process-wide because the
// ones who clear it (a new-handler, a terminate handler) can be handed
// nothing; an atomic lock-free int, so that they read it on any thread,
// whatever that thread holds.
std::atomic<int> g_drawn_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

DrawnLine::DrawnLine(int fd) : fd_(fd) { g_drawn_fd.store(fd); }

DrawnLine::~DrawnLine() {
  int mine = fd_;
  g_drawn_fd.compare_exchange_strong(mine, -1);
}

void clear_drawn_line() noexcept {
  const int fd = g_drawn_fd.exchange(-1);
  if (fd < 0) return;
  // Best effort: whoever clears is on the way out.
  (void)!::write(fd, kClearLine.data(), kClearLine.size());
}

}  // namespace ombrel_cli
