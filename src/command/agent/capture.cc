/*
 * Reads an agent child's output pipes line by line and turns each line into rendered output for
 * the log and the terminal. LineReader keeps a buffer with a start offset and refills it with
 * read. When it has a cancel descriptor, it first polls so that the cancel pipe can end reading
 * early. capture_stdout parses each line as JSON for the event renderer and ends with the
 * renderer's summary, while capture_stderr turns every line into a diagnostic.
 */
#include "command/agent/capture.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

namespace {

// Each fill reads at most 64 KiB, appended after the unread bytes.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

std::expected<bool, IoError> LineReader::fill() {
  if (cancel_fd_ >= 0) {
    // The poll waits indefinitely for either descriptor. Readiness on the cancel descriptor is
    // checked first, so it ends reading even when data is also waiting.
    pollfd fds[2] = {{cancel_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
    if (fds[0].revents != 0) return false;
  }
  // Consumed bytes are dropped only here, just before a read, so the buffer does not keep growing
  // with lines already returned.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const size_t old = buffer_.size();
  // The buffer grows by a full chunk for the read and is cut back to the byte count actually
  // received.
  buffer_.resize(old + kReadChunk);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + old, kReadChunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    buffer_.resize(old);
    return std::unexpected(IoError::last_os_error());
  }
  buffer_.resize(old + static_cast<size_t>(n));
  // A zero-byte read, meaning end of file, returns false.
  return n > 0;
}

std::expected<bool, IoError> LineReader::next(std::string& line) {
  line.clear();
  // scanned keeps the search for a line feed from revisiting bytes already searched.
  size_t scanned = start_;
  while (true) {
    const size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      line.assign(buffer_, start_, nl + 1 - start_);
      start_ = nl + 1;
      return true;
    }
    if (ended_) break;
    scanned = buffer_.size();
    // fill may compact the buffer and reset start_ to 0, so the scan position is kept relative to
    // start_. For example, start_ 10 and size 50 give offset 40, and scanned becomes 40 after
    // compaction.
    const size_t offset = scanned - start_;
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    scanned = start_ + offset;
    if (!*more) ended_ = true;
  }
  // After the stream ends, leftover bytes with no line feed form a final line; with nothing left,
  // next returns false.
  if (start_ >= buffer_.size()) return false;
  line.assign(buffer_, start_, std::string::npos);
  start_ = buffer_.size();
  return true;
}

std::expected<RenderSummary, IoError> capture_stdout(UniqueFd pipe, const AgentConfig& settings, std::string query,
                                                     std::filesystem::path workdir, const CaptureSink& sink) {
  AgentEventRenderer renderer(settings.provider, std::move(query), std::move(workdir), settings.model,
                              settings.thinking);
  LineReader reader(pipe.get(), sink.cancel_fd);
  std::string line;
  while (true) {
    auto got = reader.next(line);
    if (!got) return std::unexpected(got.error());
    if (!*got) return renderer.summary();
    // Parsing without exceptions yields a discarded value on bad JSON, so that line becomes a
    // diagnostic of the raw text instead of ending the capture.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    RenderedOutput output = event.is_discarded() ? diagnostic(lossy_text(line)) : renderer.render(event);
    // A failed log or terminal write ends the capture with that error.
    if (auto r = emit_rendered_to(output, *sink.log, sink.color, sink.terminal_fd); !r) return std::unexpected(r.error());
  }
}

std::expected<void, IoError> capture_stderr(UniqueFd pipe, const CaptureSink& sink) {
  LineReader reader(pipe.get(), sink.cancel_fd);
  std::string line;
  while (true) {
    auto got = reader.next(line);
    if (!got) return std::unexpected(got.error());
    if (!*got) return {};
    if (auto r = emit_rendered_to(diagnostic(lossy_text(line)), *sink.log, sink.color, sink.terminal_fd); !r) {
      return r;
    }
  }
}

}  // namespace ombrel_cli::agent
