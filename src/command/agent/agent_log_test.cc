/*
 * Checks that AgentLog gives each file a distinct version-4 UUID name with mode 0600. Also checks
 * that emit_rendered_to sends full entries only to the log and terminal entries only to the given
 * descriptor, stripping or keeping escapes according to the colour flag.
 */
#include "command/agent/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "support/fd_read.h"
#include "support/temp_dir.h"

namespace ombrel_cli::agent {
namespace {

TEST(AgentLog, FileNameModeAndOutputRouting) {
  testing::TempDir dir;
  auto log = AgentLog::create_in(dir.path());
  ASSERT_TRUE(log);
  auto other = AgentLog::create_in(dir.path());
  ASSERT_TRUE(other);
  EXPECT_NE((*log)->path(), (*other)->path());
  EXPECT_TRUE(std::regex_match((*log)->path().filename().string(),
                               std::regex("omb-agent-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.log")));
  struct stat st {};
  ASSERT_EQ(::stat((*log)->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int fds[2];
  // Terminal entries go to a pipe, which is read back once its write end is closed.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  RenderedOutput log_only;
  log_only.full_only("\x1b[2mthinking\x1b[0m");
  RenderedOutput both;
  // both() puts an entry in both lists: the already ended "bold\n" gets no second line feed, and
  // the empty entry becomes a lone line feed.
  both.both("\x1b[1mbold\x1b[0m\n");
  both.both("");
  ASSERT_TRUE(emit_rendered_to(log_only, *(*log)->file(), false, write_end.get()));
  ASSERT_TRUE(emit_rendered_to(both, *(*log)->file(), false, write_end.get()));
  // An empty output writes nothing to either the log or the pipe.
  ASSERT_TRUE(emit_rendered_to(RenderedOutput{}, *(*log)->file(), false, write_end.get()));
  ASSERT_TRUE((*log)->flush());
  write_end.reset();
  // Without colour the pipe gets the text with its escapes stripped, while the log keeps every
  // escape byte for byte.
  EXPECT_EQ(testing::read_to_end(read_end.get()), "bold\n\n");
  std::ifstream in((*log)->path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "\x1b[2mthinking\x1b[0m\n\x1b[1mbold\x1b[0m\n\n");
}

// On a terminal the transcript keeps its colours, and what the agent wrote
// is shown, not obeyed; the log keeps every byte.
TEST(AgentLog, TerminalEntriesShowTheAgentsControls) {
  testing::TempDir dir;
  auto log = AgentLog::create_in(dir.path());
  ASSERT_TRUE(log);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  // The entry mixes colour sequences with other escape and control sequences.
  const std::string entry = "\x1b[3;35mclaude\x1b[0m\nhi\x1b]52;c;eA==\x07\x1b[2J\u009b1m\x1bPq\x1b\\";
  RenderedOutput output;
  output.both(entry);
  ASSERT_TRUE(emit_rendered_to(output, *(*log)->file(), true, write_end.get()));
  ASSERT_TRUE((*log)->flush());
  write_end.reset();
  // On the terminal side only the colour sequences survive, the other controls appear as visible
  // characters, and a line feed is appended.
  EXPECT_EQ(testing::read_to_end(read_end.get()), "\x1b[3;35mclaude\x1b[0m\nhi␛]52;c;eA==␇␛[2J\\x9b1m␛Pq␛\\\n");
  std::ifstream in((*log)->path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), entry + "\n");
}

}  // namespace
}  // namespace ombrel_cli::agent
