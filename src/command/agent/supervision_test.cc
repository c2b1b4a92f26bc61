/*
 * Tests the agent supervision calls against real /bin/sh children, each started in a process group
 * of its own with piped output. It covers a child that exits by itself, an interrupt raised before
 * the wait, a stop where the child ignores SIGINT so that only the SIGKILL step ends its group,
 * and signalling a group that has already gone.
 */
#include "command/agent/supervision.h"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process_end.h"
#include "support/temp_dir.h"

namespace ombrel_cli::agent {
namespace {

using namespace std::chrono_literals;

// Runs `sh -c script` as the leader of a new process group, so the child's pid is also the group
// id that stop_child and signal_process_group address; a failure to start is reported with its
// message.
common::StartedChild start(const std::string& script) {
  common::ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  spec.new_process_group = true;
  auto child = common::start_with_piped_output(spec);
  EXPECT_TRUE(child) << child.error().message();
  return std::move(*child);
}

// Reads the child's standard output to its end.
std::string drain(UniqueFd fd) {
  std::string out;
  char buf[256];
  // Reads until read returns 0 at end of file; a failed read returns -1 and also ends the loop.
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(AgentSupervision, ChildFinishesWithoutInterrupt) {
  auto watch = InterruptWatch::install();
  ASSERT_TRUE(watch);
  common::StartedChild child = start("echo out; exit 3");
  auto waited = wait_for_child(**watch, child);
  ASSERT_TRUE(waited);
  ASSERT_TRUE(*waited);
  EXPECT_EQ((*waited)->code, 3);
  EXPECT_EQ(drain(child.take_stdout()), "out\n");
  // A child that has been waited for has no id any more.
  EXPECT_EQ(child.id(), std::nullopt);
}

TEST(AgentSupervision, InterruptIsLookedAtFirst) {
  auto watch = InterruptWatch::install();
  ASSERT_TRUE(watch);
  common::StartedChild child = start("exit 0");
  UniqueFd out = child.take_stdout();
  drain(std::move(out));  // the child has ended once its output has
  ::kill(::getpid(), SIGINT);
  // The SIGINT is already pending and the child has already exited, so an empty result shows the
  // interrupt is checked before the exit.
  auto waited = wait_for_child(**watch, child);
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);
  // Reporting the interrupt consumes it from the watch.
  EXPECT_FALSE((*watch)->interrupted());
  auto stopped = stop_child(child);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->code, 0);
}

TEST(AgentSupervision, StopKillsTheGroupAfterTheGrace) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The shell ignores SIGINT, so the first step of stop_child cannot end it. The backgrounded
  // sleep shares the shell's group and stdout pipe, and its pid is written before "ready".
  common::StartedChild child = start("trap '' INT; sleep 1000 & echo $! > " + pid_file.string() + "; echo ready; wait");
  UniqueFd out = child.take_stdout();
  char c;
  ASSERT_EQ(::read(out.get(), &c, 1), 1);  // "ready": the grandchild exists
  const pid_t grandchild = std::stoi([&] {
    std::ifstream in(pid_file);
    std::string s;
    in >> s;
    return s;
  }());
  // With a 100 ms grace the shell is still waiting when the grace ends, so it dies by SIGKILL.
  auto stopped = stop_child(child, 100ms);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->signal, SIGKILL);
  drain(std::move(out));  // ends once every holder of the pipe is gone
  // The group-wide SIGKILL also ended the grandchild.
  EXPECT_TRUE(testing::process_ends(grandchild)) << grandchild;
}

TEST(AgentSupervision, GoneGroupIsSuccess) {
  common::StartedChild child = start("exit 0");
  // After the wait no process of the group is left, so kill fails with ESRCH, which counts as
  // success.
  const int pid = *child.id();
  ASSERT_TRUE(child.wait());
  EXPECT_TRUE(signal_process_group(pid, SIGKILL));
}

}  // namespace
}  // namespace ombrel_cli::agent
