// The two capture threads of an agent run (standard output through the
// event renderer, standard error as warning lines), started together and
// joined together, with a way to stop their reading.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "base/interrupt_watch.h"
#include "base/io_error.h"
#include "base/unique_fd.h"
#include "command/agent/agent_log.h"
#include "command/agent/render/renderer.h"
#include "config/agent.h"
#include "error.h"

namespace ombrel_cli::agent {

class CaptureTasks {
 public:
  struct Inputs {
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
    AgentConfig settings;
    std::string query;
    std::filesystem::path workdir;
    std::shared_ptr<LogFile> log;
    bool color = false;
  };

  // Starts both threads. Fails when a pipe or a thread cannot be made.
  static std::expected<std::unique_ptr<CaptureTasks>, IoError> start(Inputs inputs);
  CaptureTasks(const CaptureTasks&) = delete;
  CaptureTasks& operator=(const CaptureTasks&) = delete;
  // Threads still running are told to stop reading and left to end alone.
  ~CaptureTasks();

  // Waits until both threads have ended. A Ctrl-C meanwhile calls
  // `on_interrupt`, stops their reading (they end with what they have) and
  // makes the result true.
  template <typename F>
  bool join(const InterruptWatch& watch, F&& on_interrupt) {
    bool interrupted = false;
    while (!wait_some(watch)) {
      if (!interrupted) {
        interrupted = true;
        on_interrupt();
        cancel();
      }
    }
    return interrupted;
  }

  // The results once joined: a thread that failed to complete gives
  // CommandError "failed to capture agent {stream}: {why}", a read or write
  // failure its IoError.
  CliResult<RenderSummary> stdout_result();
  CliResult<> stderr_result();

 private:
  struct State;
  explicit CaptureTasks(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // False when Ctrl-C came; true once both threads are done.
  bool wait_some(const InterruptWatch& watch);
  void cancel();
  std::shared_ptr<State> state_;
};

}  // namespace ombrel_cli::agent
