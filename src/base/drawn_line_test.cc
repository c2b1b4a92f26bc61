#include "base/drawn_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// What was written to a non-blocking pipe so far (a few bytes at most).
std::string drain(int fd) {
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(DrawnLine, ClearedOnceWhileMarkedAndNeverAfter) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  {
    DrawnLine line(fds[1]);
    clear_drawn_line();
    clear_drawn_line();
    EXPECT_EQ(drain(fds[0]), "\r\x1b[2K");
  }
  {
    DrawnLine line(fds[1]);
  }
  clear_drawn_line();
  EXPECT_EQ(drain(fds[0]), "");
  // A later mark takes the place of an earlier one, whose end leaves it.
  int other[2];
  ASSERT_EQ(::pipe2(other, O_NONBLOCK), 0);
  {
    auto first = std::make_unique<DrawnLine>(fds[1]);
    DrawnLine second(other[1]);
    first.reset();
    clear_drawn_line();
  }
  EXPECT_EQ(drain(fds[0]), "");
  EXPECT_EQ(drain(other[0]), "\r\x1b[2K");
  for (int fd : {fds[0], fds[1], other[0], other[1]}) ::close(fd);
}

}  // namespace
}  // namespace ombrel_cli
