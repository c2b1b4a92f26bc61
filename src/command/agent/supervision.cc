/*
 * Supervises an agent child process. `wait_for_child` loops until the child has exited or an
 * interrupt is seen. `stop_child` sends SIGINT to the child's process group, waits up to a grace
 * period, and then sends SIGKILL. When the child has an exit descriptor, waits poll it; without
 * one, they fall back to 20 ms steps and recheck with try_wait.
 */
#include "command/agent/supervision.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>

namespace ombrel_cli::agent {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the child's exit is looked for this often.
constexpr std::chrono::milliseconds kPollStep{20};

// Waits until the child's exit descriptor is readable or `deadline` passes.
void wait_exit_signal(const common::StartedChild& child, std::optional<Clock::time_point> deadline) {
  auto step = kPollStep;
  if (deadline) {
    // Rounding up means a deadline less than 1 ms away still waits 1 ms, instead of returning at
    // once and spinning.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return;
    // With an exit descriptor, poll can wait out the whole remaining time, because the descriptor
    // wakes it early. Without one, sleeps stay at most 20 ms.
    if (child.exit_fd() >= 0) step = left;
    else step = std::min(step, left);
  }
  if (child.exit_fd() < 0) {
    std::this_thread::sleep_for(step);
    return;
  }
  pollfd fd{child.exit_fd(), POLLIN, 0};
  ::poll(&fd, 1, deadline ? static_cast<int>(step.count()) : -1);
}

}  // namespace

std::expected<void, IoError> signal_process_group(int group, int signal) {
  // kill(0) and kill(-1) would reach omb's own group or every process.
  if (group <= 1) return std::unexpected(IoError::from_os(EINVAL));
  // ESRCH means the group has no processes left, which counts as success.
  if (::kill(-group, signal) == 0 || errno == ESRCH) return {};
  return std::unexpected(IoError::last_os_error());
}

std::expected<std::optional<common::ExitStatus>, IoError> wait_for_child(const InterruptWatch& watch, common::StartedChild& child) {
  while (true) {
    if (watch.interrupted()) {
      watch.clear();
      return std::optional<common::ExitStatus>();
    }
    auto status = child.try_wait();
    if (!status) return std::unexpected(status.error());
    if (*status) return status;
    std::optional<Clock::time_point> deadline;
    // Without an exit descriptor there is nothing to wake the wait, so a 20 ms deadline brings the
    // loop back to try_wait.
    if (child.exit_fd() < 0) deadline = Clock::now() + kPollStep;
    wait_for_input(watch, child.exit_fd(), deadline);
  }
}

std::expected<common::ExitStatus, IoError> stop_child(common::StartedChild& child, std::chrono::milliseconds grace) {
  auto pid = child.id();
  if (!pid) {
    if (auto killed = child.start_kill(); !killed) return std::unexpected(killed.error());
    return child.wait();
  }
  if (auto sent = signal_process_group(*pid, SIGINT); !sent) return std::unexpected(sent.error());
  const auto deadline = Clock::now() + grace;
  while (true) {
    auto status = child.try_wait();
    if (!status) return std::unexpected(status.error());
    if (*status) {
      // The group is killed even after the child has exited, which reaches any processes still
      // left in it.
      static_cast<void>(signal_process_group(*pid, SIGKILL));
      return **status;
    }
    if (Clock::now() >= deadline) break;
    wait_exit_signal(child, deadline);
  }
  static_cast<void>(signal_process_group(*pid, SIGKILL));
  return child.wait();
}

}  // namespace ombrel_cli::agent
