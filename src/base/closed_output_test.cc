/*
 * Checks that reader_has_gone reports EPIPE as a gone reader only after a pipe's read end is
 * closed, and never for another error.
 */
#include "base/closed_output.h"

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ombrel_cli {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(ReaderHasGoneTest, APipeWhoseReaderClosedIsGone) {
  Pipe p = make_pipe();
  // Closing the read end leaves the writer with no reader, which poll then reports on the writing
  // end.
  p.read_end.reset();
  EXPECT_TRUE(reader_has_gone(p.write_end.get(), EPIPE));
}

TEST(ReaderHasGoneTest, ALivePipeOrAnotherErrorIsNot) {
  Pipe p = make_pipe();
  EXPECT_FALSE(reader_has_gone(p.write_end.get(), EPIPE));
  p.read_end.reset();
  EXPECT_FALSE(reader_has_gone(p.write_end.get(), ENOSPC));
}

}  // namespace
}  // namespace ombrel_cli
