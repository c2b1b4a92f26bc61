#include "ombrel/ci/ci_follow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/interrupt_watch.h"
#include "base/thread_start.h"
#include "ombrel/ci/ci_logs.h"
#include "output/json_output.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A pipe whose two ends are closed with the object.
class Pipe {
 public:
  static std::expected<Pipe, IoError> open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(IoError::last_os_error());
    return Pipe(fds[0], fds[1]);
  }
  Pipe(Pipe&& other) noexcept : read_(std::exchange(other.read_, -1)), write_(std::exchange(other.write_, -1)) {}
  Pipe& operator=(Pipe&&) = delete;
  ~Pipe() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
  }
  int read_end() const { return read_; }
  int write_end() const { return write_; }

 private:
  Pipe(int read, int write) : read_(read), write_(write) {}
  int read_;
  int write_;
};

// Waits until `other_fd` (when >= 0) becomes readable or `deadline` passes;
// false when Ctrl-C came first.
bool wait_uninterrupted(const InterruptWatch& watch, int other_fd, std::optional<Clock::time_point> deadline) {
  return wait_for_input(watch, other_fd, deadline) != WaitOutcome::Interrupted;
}

// The deadline `interval` from now, or none when that lies beyond what the
// clock can hold (a wait that never ends but through Ctrl-C).
std::optional<Clock::time_point> deadline_after(std::chrono::milliseconds interval) {
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (interval >= room) return std::nullopt;
  return now + interval;
}

// One request in flight on a thread of its own; the thread owns what it
// touches, so the command may end before the answer comes.
struct InFlight {
  std::shared_ptr<const api::OmbrelApiClient> client;
  api::ApiRequest request;
  std::string buffer;  // the memory the answer is read into
  Pipe done;  // gets a byte once `result` is set, to wake the waiting poll
  std::promise<CliResult<CiLogsAnswer>> result;
};

// The answer to `request` as CiLogsAnswer reads it (an answer of many
// megabytes is never built as a JSON value), read into `buffer`'s memory, or
// none when Ctrl-C came first.
std::optional<CliResult<CiLogsAnswer>> request_interruptibly(const InterruptWatch& watch,
                                                             const std::shared_ptr<const api::OmbrelApiClient>& client,
                                                             const api::ApiRequest& request,
                                                             std::string buffer) {
  auto done = Pipe::open();
  if (!done) return CliResult<CiLogsAnswer>(std::unexpected(OmbrelCliError::io(done.error())));
  auto flight = std::make_shared<InFlight>(InFlight{client, request, std::move(buffer), std::move(*done), {}});
  std::future<CliResult<CiLogsAnswer>> result = flight->result.get_future();
  auto thread = start_thread<std::thread>([flight] {
    std::optional<CiLogsAnswer> answer;
    const auto read_logs = [&answer](std::string text) -> std::optional<JsonError> {
      auto logs = CiLogsAnswer::read(std::move(text));
      if (!logs) return std::move(logs.error());
      answer = std::move(*logs);
      return std::nullopt;
    };
    auto read = flight->client->request_read(flight->request, read_logs, std::move(flight->buffer));
    flight->result.set_value(read ? CliResult<CiLogsAnswer>(std::move(*answer))
                                  : CliResult<CiLogsAnswer>(std::unexpected(std::move(read.error()))));
    (void)!::write(flight->done.write_end(), "d", 1);
  });
  if (!thread) return CliResult<CiLogsAnswer>(std::unexpected(OmbrelCliError::io(thread.error())));
  thread->detach();
  if (!wait_uninterrupted(watch, flight->done.read_end(), std::nullopt)) return std::nullopt;
  return result.get();
}

}  // namespace

CliResult<> follow_ci_logs(std::shared_ptr<const api::OmbrelApiClient> client, const api::ApiRequest& request,
                           bool json) {
  auto watch = InterruptWatch::install();
  if (!watch) return std::unexpected(OmbrelCliError::io(watch.error()));
  PrintedCiLogs printed;
  // One buffer for every answer: each is about as large as the last.
  std::string buffer;
  while (true) {
    auto answer = request_interruptibly(**watch, client, request, std::move(buffer));
    if (!answer) return std::unexpected(OmbrelCliError::interrupted());
    if (!*answer) return std::unexpected(answer->error());
    const bool done = (*answer)->done();
    if (json) {
      if (done) {
        auto value = (*answer)->value();
        if (!value) return std::unexpected(OmbrelCliError::json(std::move(value.error())));
        return print_json(*value);
      }
      buffer = std::move(**answer).release_text();
    } else {
      CiLogComponents components = std::move(**answer).components();
      if (auto printed_ok = emit_ci_log_delta(components, printed); !printed_ok) return printed_ok;
      if (done) return {};
      buffer = std::move(components).release_text();
    }
    answer.reset();
    if (!wait_uninterrupted(**watch, -1, deadline_after(ci_log_follow_interval()))) {
      return std::unexpected(OmbrelCliError::interrupted());
    }
  }
}

}  // namespace ombrel_cli::ombrel
