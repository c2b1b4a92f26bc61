// The two capture tasks of an agent run: each reads one of the child's
// output pipes line by line and emits what it renders, until the pipe ends
// or the run cancels the reading.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "command/agent/agent_log.h"
#include "command/agent/render/renderer.h"
#include "config/agent.h"

namespace ombrel_cli::agent {

// Lines of a pipe, each with its line feed (the last one may have none).
// Reading stops, as at the end of the stream, once `cancel_fd` (when >= 0)
// becomes readable.
class LineReader {
 public:
  LineReader(int fd, int cancel_fd) : fd_(fd), cancel_fd_(cancel_fd) {}
  // The next line into `line`; false at the end of the stream.
  std::expected<bool, IoError> next(std::string& line);

 private:
  std::expected<bool, IoError> fill();
  int fd_;
  int cancel_fd_;
  std::string buffer_;
  size_t start_ = 0;
  bool ended_ = false;
};

// Where the capture tasks send their output.
struct CaptureSink {
  std::shared_ptr<LogFile> log;
  bool color = false;      // standard error is a terminal
  int terminal_fd = 2;     // standard error
  int cancel_fd = -1;      // readable: stop reading
};

// The child's standard output: every line is an event for the renderer
// (or, when it is not JSON, a warning line). Ends with the run's totals.
std::expected<RenderSummary, IoError> capture_stdout(UniqueFd pipe, const AgentConfig& settings, std::string query,
                                                     std::filesystem::path workdir, const CaptureSink& sink);

// The child's standard error: every line becomes a warning line.
std::expected<void, IoError> capture_stderr(UniqueFd pipe, const CaptureSink& sink);

}  // namespace ombrel_cli::agent
