/*
 * Carries one JSON request to the Ombrel app over a Unix-domain stream socket and returns the one
 * line the app writes back. `send` resolves the socket path with `endpoint` and hands off to
 * `send_to`, which stamps the protocol version, serialises the request and runs `exchange`.
 * `exchange` opens a non-blocking socket and runs connect, write and read in order, all against
 * one deadline fixed at its start, so the whole exchange shares a single time limit rather than
 * one per step. `read_reply` then parses the line and turns an app-side `"status":"error"` into a
 * command error.
 */
#include "ombrel/app/bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/answer_excerpt.h"
#include "base/home_dir.h"
#include "base/io_error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli::ombrel::app {
namespace {

using Clock = std::chrono::steady_clock;

// The read buffer of the reply.
constexpr size_t kReadChunk = 8 * 1024;
// How often a connect is retried while the app's accept queue is full.
constexpr std::chrono::milliseconds kConnectRetry{10};

// Gives the system's text for `errnum` in the form the tests expect, e.g. "Connection refused (os
// error 111)".
std::string os_error_text(int errnum) { return IoError::from_os(errnum).message(); }

// Milliseconds left before `deadline`, rounded up so that a wait never ends
// early; 0 once it has passed.
int remaining_ms(Clock::time_point deadline) {
  // Example: with 0.4 ms left, truncating would give 0 and end the wait at once; ceil gives 1.
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits until `fd` is ready for `events`. False when the deadline passes
// first; the system's error text when polling fails.
std::expected<bool, std::string> wait_ready(int fd, short events, Clock::time_point deadline) {
  // A poll that times out returns 0 and loops; the next `remaining_ms` is then 0 and the function
  // returns false. EINTR also loops, with the wait recomputed from the deadline.
  for (;;) {
    const int wait = remaining_ms(deadline);
    if (wait == 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, wait);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

// Connects the non-blocking socket `fd` before `deadline`, or gives the failure's text.
std::expected<void, std::string> connect_before(int fd, const sockaddr_un& address,
                                                Clock::time_point deadline) {
  for (;;) {
    // The socket is non-blocking, so a connect that cannot finish at once reports EINPROGRESS
    // instead of blocking past the deadline.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      // The app's accept queue is full; a Unix socket cannot be polled for
      // that, so try again shortly.
      const int wait = remaining_ms(deadline);
      // Out of time while the queue stays full gives the same cause as a timeout elsewhere.
      if (wait == 0) return std::unexpected(std::string(kNoAnswerInTime));
      // Sleeps at most the time left, so the deadline is never overshot by a whole retry step.
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kConnectRetry, std::chrono::milliseconds(wait)));
      continue;
    }
    // Any other error, such as ENOENT for a missing file or ECONNREFUSED for a socket file with no
    // listener, ends the exchange.
    if (error != EINPROGRESS) return std::unexpected(os_error_text(error));
    auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(std::string(kNoAnswerInTime));
    // Writability only says the connect finished; SO_ERROR holds whether it succeeded.
    int result = 0;
    socklen_t size = sizeof result;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) return std::unexpected(os_error_text(errno));
    if (result != 0) return std::unexpected(os_error_text(result));
    return {};
  }
}

// Sends all of `bytes`, waiting for writability before each send so a full socket buffer cannot
// block past `deadline`.
std::expected<void, std::string> write_before(int fd, std::string_view bytes, Clock::time_point deadline) {
  size_t written = 0;
  while (written < bytes.size()) {
    auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(std::string(kNoAnswerInTime));
    // MSG_NOSIGNAL: an app that has gone away is EPIPE here, not SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n < 0) {
      // EAGAIN can follow a ready poll when the buffer fills again; the loop polls once more.
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(os_error_text(errno));
    }
    // A zero-byte send with bytes still to go would loop forever, so it is a failure.
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    written += static_cast<size_t>(n);
  }
  return {};
}

// Reads up to and including the first line feed, or to the end of the
// stream; whatever follows the line feed is left unread or dropped.
std::expected<std::string, std::string> read_line_before(int fd, Clock::time_point deadline) {
  // Collects the reply across reads until a line feed or end of stream.
  std::string line;
  char chunk[kReadChunk];
  for (;;) {
    auto ready = wait_ready(fd, POLLIN, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(std::string(kNoAnswerInTime));
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(os_error_text(errno));
    }
    // End of stream ends the line, so a reply without a line feed is whatever arrived before the
    // close; an empty string when nothing did.
    if (n == 0) break;
    const std::string_view got(chunk, static_cast<size_t>(n));
    const size_t feed = got.find('\n');
    if (feed != std::string_view::npos) {
      line.append(got.substr(0, feed + 1));
      break;
    }
    line.append(got);
  }
  // The whole line is checked at the end, so a multi-byte character split across two reads is not
  // rejected.
  if (check_utf8(line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return line;
}

}  // namespace

std::optional<std::string> endpoint() {
  // Only a non-null, non-empty value that passes the UTF-8 check is used; every other case falls
  // back to the home directory.
  if (const char* set = std::getenv(kEndpointEnv); set != nullptr && set[0] != '\0' && !check_utf8(set)) {
    return std::string(set);
  }
  auto home = home_directory();
  if (!home) return std::nullopt;
  // No home directory means no endpoint, which `send` reports as a missing socket.
  return (std::filesystem::path(to_utf8_lossy(*home)) / ".ombrel" / "ombrel.sock").string();
}

CliResult<std::string> session_id(const std::optional<std::string>& session) {
  // The value is returned as typed, surrounding white space included; only an all-blank or absent
  // value is refused.
  if (session && !common::is_blank(*session)) return *session;
  return std::unexpected(OmbrelCliError::command(fmt::format(
      "no session to act on: run this inside a Ombrel session, or pass --session (it reads {})", kSessionEnv)));
}

std::expected<std::string, std::string> exchange(const std::string& path, std::string_view line,
                                                 std::chrono::milliseconds timeout) {
  // The one deadline shared by connect, write and read.
  const Clock::time_point deadline = Clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A NUL inside the path would cut the socket address short and connect somewhere else.
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string("socket path holds a NUL byte"));
  // The address is zero-initialised, so keeping the path below the array's size leaves room for
  // the terminating NUL.
  if (path.size() >= sizeof address.sun_path) {
    return std::unexpected(fmt::format("socket path is longer than {} bytes", sizeof address.sun_path - 1));
  }
  // Copied only after both checks, so the copy cannot overrun `sun_path`.
  std::copy(path.begin(), path.end(), address.sun_path);

  // Closed on every way out, the expired time limit included.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The socket is created only after the path checks pass, so invalid paths never open a
  // descriptor.
  if (!socket.open()) return std::unexpected(os_error_text(errno));
  if (auto connected = connect_before(socket.get(), address, deadline); !connected) {
    return std::unexpected(connected.error());
  }
  if (auto written = write_before(socket.get(), line, deadline); !written) return std::unexpected(written.error());
  return read_line_before(socket.get(), deadline);
}

// `line` normally ends with the line feed kept by the read, so trimming is what lets the parse
// succeed.
CliResult<nlohmann::json> read_reply(std::string_view line) {
  auto reply = parse_json(common::trim(line));
  // A failed parse covers an empty line, a blank line and text with anything after the JSON value.
  if (!reply) return std::unexpected(OmbrelCliError::command("the Ombrel app gave no answer"));
  if (reply->is_object()) {
    const auto status = reply->find("status");
    // The comparison is exact: "Error" in any other case is an ordinary reply.
    if (status != reply->end() && status->is_string() && status->get_ref<const std::string&>() == "error") {
      const auto message = reply->find("message");
      if (message != reply->end() && message->is_string()) {
        // The app's message goes through `answer_excerpt` before it becomes the error text; an
        // empty message stays empty.
        return std::unexpected(OmbrelCliError::command(answer_excerpt(message->get_ref<const std::string&>())));
      }
      return std::unexpected(OmbrelCliError::command("the Ombrel app refused the request"));
    }
  }
  // Arrays, numbers and objects without an error status all pass through as the reply.
  return std::move(*reply);
}

CliResult<nlohmann::json> send_to(const std::string& path, nlohmann::json request,
                                  std::chrono::milliseconds timeout) {
  // "v" is overwritten, so a caller's own "v" never reaches the app. A request that is not an
  // object is sent without it.
  if (request.is_object()) request["v"] = kProtocolVersion;
  // One compact line with a trailing feed, the framing the app reads by.
  const std::string line = json_compact(request) + "\n";
  auto answer = exchange(path, line, timeout);
  // Only transport failures get the "could not reach" wrapper; errors from `read_reply` come back
  // unwrapped.
  if (!answer) {
    return std::unexpected(OmbrelCliError::command(
        fmt::format("could not reach the Ombrel app at {} ({}); is it running?", path, answer.error())));
  }
  return read_reply(*answer);
}

CliResult<nlohmann::json> send(nlohmann::json request) {
  // Resolved afresh on each send, so a changed environment variable takes effect without
  // restarting.
  auto path = endpoint();
  if (!path) return std::unexpected(OmbrelCliError::command("could not find the Ombrel app's socket"));
  return send_to(*path, std::move(request));
}

}  // namespace ombrel_cli::ombrel::app
