/*
 * Collects the run's transcript in memory and writes it to a per-run log file in large chunks,
 * while terminal entries are written straight to a descriptor. LogFile serialises appends from
 * several threads under its mutex. AgentLog owns the file's path and a shared LogFile, creates the
 * file under a fresh random name and announces the path when destroyed. Text below the chunk size
 * reaches the file only through flush or a later append that crosses the threshold.
 */
#include "command/agent/agent_log.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "base/fd_write.h"
#include "base/uuid.h"
#include "command/agent/render/text.h"
#include "display/display_text.h"
#include "output/terminal_query.h"

namespace ombrel_cli::agent {

namespace fs = std::filesystem;

namespace {

// Once 256 KiB or more is pending, an append writes out the whole buffer; smaller appends only
// grow it.
constexpr size_t kLogChunk = 256 * 1024;

void append_line(std::string& out, std::string_view entry) {
  out += entry;
  if (!entry.ends_with('\n')) out += '\n';
}

}  // namespace

std::expected<void, IoError> LogFile::write_out() {
  // pending_ is cleared even when the write fails, so a failed chunk is dropped rather than
  // retried with the next append.
  auto written = write_all(fd_.get(), pending_);
  pending_.clear();
  return written;
}

std::expected<void, IoError> LogFile::append(const std::vector<std::string>& entries) {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries) append_line(pending_, entry);
  // The size check runs after the whole batch is added, so all entries of one output go out in the
  // same write_out.
  if (pending_.size() >= kLogChunk) return write_out();
  return {};
}

std::expected<void, IoError> LogFile::flush() {
  std::lock_guard lock(mutex_);
  return write_out();
}

std::expected<std::unique_ptr<AgentLog>, IoError> AgentLog::create() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  // Failing to find the temporary directory is not an error: /tmp is used instead.
  if (ec) dir = "/tmp";
  return create_in(dir);
}

std::expected<std::unique_ptr<AgentLog>, IoError> AgentLog::create_in(const fs::path& dir) {
  while (true) {
    auto uuid = random_uuid_v4();
    if (!uuid) return std::unexpected(uuid.error());
    fs::path path = dir / ("omb-agent-" + *uuid + ".log");
    // O_EXCL makes open fail with EEXIST instead of reusing an existing file, which triggers the
    // retry with a new UUID; any other error ends the loop.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(IoError::last_os_error());
    }
    return std::unique_ptr<AgentLog>(new AgentLog(std::move(path), std::make_shared<LogFile>(UniqueFd(fd))));
  }
}

AgentLog::~AgentLog() {
  std::string line = "Full agent log: " + lossy_text(path_.native());
  if (is_terminal(STDERR_FILENO)) line = "\x1b[2m" + line + "\x1b[0m";
  line += '\n';
  // Through the stream, whose error mark the end of the run checks: a
  // destructor has no result to carry a failure.
  (void)!std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

std::expected<void, IoError> emit_rendered_to(const RenderedOutput& output, LogFile& log, bool color,
                                              int terminal_fd) {
  // An output with no full entries takes no lock on the log.
  if (!output.full.empty()) {
    if (auto r = log.append(output.full); !r) return r;
  }
  // The line buffer is reused across entries, and each entry goes out together with its line feed
  // in one write_all call.
  std::string line;
  for (const auto& entry : output.terminal) {
    line.clear();
    // `color` means a terminal: the transcript's colours stay, while any
    // other sequence the agent's words carry is shown, not obeyed.
    append_line(line, color ? visible_controls_keeping_colours(entry) : strip_ansi(entry));
    if (auto r = write_all(terminal_fd, line); !r) return r;
  }
  return {};
}

std::expected<void, IoError> emit_rendered(const RenderedOutput& output, LogFile& log, bool color) {
  return emit_rendered_to(output, log, color, STDERR_FILENO);
}

}  // namespace ombrel_cli::agent
