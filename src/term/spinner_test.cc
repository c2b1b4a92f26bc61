/*
 * Tests Spinner on three kinds of stream: a temporary file, where neither an ended nor a dropped
 * spinner writes anything; a pseudo-terminal, where the text, the clearing sequence and the
 * failure line appear and a second ending writes nothing; and a run where no thread can start,
 * where the first frame and the closing line still appear in order.
 */
#include "term/spinner.h"

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/fd_read.h"
#include "support/thread_limit.h"

namespace ombrel_cli {
namespace {

std::string read_all(std::FILE* file) {
  // Writing left the file position at the end; reading starts again from the front.
  std::rewind(file);
  std::string out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

TEST(Spinner, DrawsNothingOnAFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    Spinner spinner(file, "Working");
    EXPECT_FALSE(spinner.drawing());
    spinner.succeed("Done");
  }
  {
    // Ended only by its destructor, which must write nothing on a file either.
    Spinner dropped(file, "Working");
  }
  EXPECT_EQ(read_all(file), "");
  std::fclose(file);
}

TEST(Spinner, OnATerminalItAnimatesAndEndsWithItsLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The spinner writes to the slave end; what it drew is read back from the master end.
  std::FILE* stream = fdopen(slave, "w");
  ASSERT_NE(stream, nullptr);
  {
    Spinner spinner(stream, "Fetching");
    EXPECT_TRUE(spinner.drawing());
    spinner.fail("no luck");
    // Comes after fail(), so nothing of it may appear; the last check looks for "ignored".
    spinner.succeed("ignored once ended");
  }
  std::fclose(stream);
  const std::string seen = testing::read_to_end(master);
  close(master);
  EXPECT_NE(seen.find("Fetching"), std::string::npos) << seen;
  const std::string end = "\r\x1b[2K";
  ASSERT_GE(seen.size(), end.size());
  EXPECT_NE(seen.find(end), std::string::npos);
  EXPECT_NE(seen.find("✗"), std::string::npos) << seen;
  EXPECT_NE(seen.find("no luck"), std::string::npos);
  EXPECT_EQ(seen.find("ignored"), std::string::npos);
}

// Where no thread can start, the spinner shows its first frame and ends as
// it would have: the work goes on, only without the animation.
TEST(Spinner, WithoutAThreadItShowsItsTextAndEnds) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The lambda's distinct returns tell apart where it stopped: 1 no stream, 2 not drawing, 0 all
  // done.
  const common::ExitStatus end = testing::run_where_no_thread_starts([&] {
    std::FILE* stream = fdopen(slave, "w");
    if (stream == nullptr) return 1;
    {
      Spinner spinner(stream, "Fetching");
      if (!spinner.drawing()) return 2;
      spinner.succeed("Fetched");
    }
    std::fclose(stream);
    return 0;
  });
  close(slave);
  EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
  const std::string seen = testing::read_to_end(master);
  close(master);
  const std::size_t text = seen.find("Fetching");
  ASSERT_NE(text, std::string::npos) << seen;
  // Both are searched from where "Fetching" was found, so the clearing and the closing text must
  // come after the first frame.
  EXPECT_NE(seen.find("\r\x1b[2K", text), std::string::npos) << seen;
  EXPECT_NE(seen.find("Fetched", text), std::string::npos) << seen;
}

}  // namespace
}  // namespace ombrel_cli
