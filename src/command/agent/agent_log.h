// Where an agent run's transcript goes: the full transcript to a log file in
// the temporary directory, the live one to standard error.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "command/agent/render/rendered_output.h"

namespace ombrel_cli::agent {

// The open log file, shared by the run and its two capture threads. Writes
// are collected and handed to the file in large pieces; flush() hands over
// the rest.
class LogFile {
 public:
  explicit LogFile(UniqueFd fd) : fd_(std::move(fd)) {}
  // Appends the entries of one output, each ending in one line feed, as one
  // block that no other output's entries interleave with.
  std::expected<void, IoError> append(const std::vector<std::string>& entries);
  std::expected<void, IoError> flush();

 private:
  std::expected<void, IoError> write_out();
  std::mutex mutex_;
  UniqueFd fd_;
  std::string pending_;
};

// The log of one run: "omb-agent-{uuid}.log" in the temporary directory,
// created exclusively with mode 0600 (a clash of names draws a new UUID).
// When it goes it prints "Full agent log: {path}" on standard error (dim
// when standard error is a terminal); the file stays.
class AgentLog {
 public:
  static std::expected<std::unique_ptr<AgentLog>, IoError> create();
  static std::expected<std::unique_ptr<AgentLog>, IoError> create_in(const std::filesystem::path& dir);
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;
  ~AgentLog();

  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<LogFile>& file() const { return file_; }
  std::expected<void, IoError> flush() { return file_->flush(); }

 private:
  AgentLog(std::filesystem::path path, std::shared_ptr<LogFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  std::shared_ptr<LogFile> file_;
};

// Writes one rendered output: its `full` entries to the log as one block,
// then each `terminal` entry with its line feed in one write to standard
// error: with `color` (standard error is a terminal) its colours kept and
// every other control made visible (visible_controls_keeping_colours),
// else its escape sequences removed. An entry that already ends in a line
// feed gets no second one.
std::expected<void, IoError> emit_rendered(const RenderedOutput& output, LogFile& log, bool color);
// The same, with the terminal entries going to `terminal_fd`.
std::expected<void, IoError> emit_rendered_to(const RenderedOutput& output, LogFile& log, bool color,
                                              int terminal_fd);

}  // namespace ombrel_cli::agent
