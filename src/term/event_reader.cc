#include "term/event_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "term/input_decoder.h"
#include "term/raw_mode.h"

namespace ombrel_cli::term {
namespace {

// How long an ESC (or ESC "[", ESC "O", ESC "]") waits for what makes it a
// sequence: after that it is the Esc key, or Alt with a key.
constexpr int kSequenceGraceMs = 25;
// How long a sequence past that point waits for its rest. A terminal sends
// a key's sequence or a reply in one write, but a slow link may hand it over
// in pieces, and a piece left over would otherwise be read as typed keys
// ("/" of a colour reply opens the search).
constexpr int kSequenceRestMs = 500;

// The write end of the pipe that SIGWINCH wakes the reader through. A signal
// handler can reach nothing else.
int g_resize_write = -1;

void on_resize(int) {
  const int saved_errno = errno;
  if (g_resize_write >= 0) {
    const char byte = 1;
    (void)!::write(g_resize_write, &byte, 1);
  }
  errno = saved_errno;
}

struct sigaction g_previous_winch;

}  // namespace

EventReader::EventReader(int fd) : fd_(fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read_ = UniqueFd(fds[0]);
  g_resize_write = fds[1];
  struct sigaction handler{};
  handler.sa_handler = on_resize;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  ::sigaction(SIGWINCH, &handler, &g_previous_winch);
  watching_resize_ = true;
}

EventReader::~EventReader() {
  if (!watching_resize_) return;
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
  ::close(g_resize_write);
  g_resize_write = -1;
}

void EventReader::decode(bool more_may_follow) {
  PendingDecode decoded = decode_pending(pending_, more_may_follow);
  queue_.insert(queue_.end(), decoded.events.begin(), decoded.events.end());
  sequence_begun_ = decoded.sequence_begun;
}

// Waits up to `timeout_ms` for input or a size change and takes what came.
// True when something came.
std::expected<bool, IoError> EventReader::fill(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
  const nfds_t count = wake_read_.open() ? 2 : 1;
  int ready;
  do {
    ready = ::poll(fds, count, timeout_ms);
  } while (ready < 0 && errno == EINTR && (timeout_ms = 0, true));
  if (ready < 0) return std::unexpected(IoError::last_os_error());
  if (ready == 0) return false;
  if (count == 2 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
    }
    if (const auto size = terminal_size(fd_)) queue_.push_back(*size);
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[1024];
    ssize_t n;
    do {
      n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0) return std::unexpected(IoError::custom("the terminal input ended"));
    pending_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::expected<std::optional<Event>, IoError> EventReader::poll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (queue_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A sequence that has begun gets a grace of its own.
    const int grace = sequence_begun_ ? kSequenceRestMs : kSequenceGraceMs;
    const int wait = pending_.empty() ? static_cast<int>(std::max<long>(left.count(), 0)) : grace;
    auto got = fill(wait);
    if (!got) return std::unexpected(got.error());
    if (!*got) {
      decode(false);  // nothing more came: decide what is pending
      if (queue_.empty()) return std::optional<Event>{};
      break;
    }
    decode(true);
  }
  Event e = queue_.front();
  queue_.pop_front();
  return e;
}

}  // namespace ombrel_cli::term
