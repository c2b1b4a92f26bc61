#include "term/spinner.h"

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

std::string read_all(std::FILE* file) {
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
    Spinner dropped(file, "Working");
  }
  EXPECT_EQ(read_all(file), "");
  std::fclose(file);
}

TEST(Spinner, OnATerminalItAnimatesAndEndsWithItsLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* stream = fdopen(slave, "w");
  ASSERT_NE(stream, nullptr);
  {
    Spinner spinner(stream, "Fetching");
    EXPECT_TRUE(spinner.drawing());
    spinner.fail("no luck");
    spinner.succeed("ignored once ended");
  }
  std::fclose(stream);
  std::string seen;
  char buffer[512];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_NE(seen.find("Fetching"), std::string::npos) << seen;
  const std::string end = "\r\x1b[2K";
  ASSERT_GE(seen.size(), end.size());
  EXPECT_NE(seen.find(end), std::string::npos);
  EXPECT_NE(seen.find("✗"), std::string::npos) << seen;
  EXPECT_NE(seen.find("no luck"), std::string::npos);
  EXPECT_EQ(seen.find("ignored"), std::string::npos);
}

}  // namespace
}  // namespace ombrel_cli
