#include "output/terminal_query.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/fd_write.h"
#include "base/unique_fd.h"
#include "common/hex_digits.h"

namespace ombrel_cli {

namespace {

// Asks for the background colour, then for the primary device attributes;
// the second answer ("ESC [ ? ... c") marks the end of what the terminal will
// say.
constexpr std::string_view kQuery = "\x1b]11;?\x1b\\\x1b[c";

// True once `answer` holds the device-attributes reply "ESC [ ? ... c".
bool has_attributes_reply(std::string_view answer) {
  const size_t start = answer.find("\x1b[?");
  return start != std::string_view::npos && answer.find('c', start) != std::string_view::npos;
}

// One channel of 1 to 4 hex digits, scaled to 0..1; advances `pos`.
std::optional<double> channel(std::string_view s, size_t& pos) {
  unsigned value = 0, digits = 0;
  while (pos < s.size() && digits < 5 && common::is_hex_digit(s[pos])) {
    value = value * 16 + *common::hex_digit_value(s[pos]);
    ++digits;
    ++pos;
  }
  if (digits == 0 || digits > 4) return std::nullopt;
  const double max = static_cast<double>((1u << (4 * digits)) - 1);
  return value / max;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<unsigned> terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return size.ws_col;
}

std::optional<double> luma_of_color_answer(std::string_view answer) {
  constexpr std::string_view kPrefix = "]11;rgb:";
  const size_t start = answer.find(kPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  size_t pos = start + kPrefix.size();
  const auto r = channel(answer, pos);
  if (!r || pos >= answer.size() || answer[pos++] != '/') return std::nullopt;
  const auto g = channel(answer, pos);
  if (!g || pos >= answer.size() || answer[pos++] != '/') return std::nullopt;
  const auto b = channel(answer, pos);
  if (!b) return std::nullopt;
  return 0.2126 * *r + 0.7152 * *g + 0.0722 * *b;
}

std::optional<TerminalAnswer> ask_terminal(const TerminalQuestion& question) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.open()) return std::nullopt;
  // A background job that touched the terminal's modes would be stopped.
  if (::tcgetpgrp(tty.get()) != ::getpgrp()) return std::nullopt;
  termios saved{};
  if (::tcgetattr(tty.get(), &saved) != 0) return std::nullopt;
  const bool already_raw = (saved.c_lflag & (ICANON | ECHO)) == 0;
  if (!already_raw) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(tty.get(), TCSANOW, &raw) != 0) return std::nullopt;
  }
  TerminalAnswer answer;
  if (write_all(tty.get(), question.question)) {
    auto deadline = std::chrono::steady_clock::now() + question.wait;
    while (answer.bytes.size() < question.max_answer) {
      if (question.complete != nullptr && question.complete(answer.bytes)) {
        answer.complete = true;
        break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Past the deadline an answer already waiting is still taken: a
      // process held up after asking must not miss a terminal that answered
      // in time.
      pollfd p{tty.get(), POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buf[256];
      const size_t room = std::min(sizeof buf, question.max_answer - answer.bytes.size());
      const ssize_t n = ::read(tty.get(), buf, room);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.bytes.append(buf, static_cast<size_t>(n));
      if (question.wait_is_per_read) deadline = std::chrono::steady_clock::now() + question.wait;
    }
    if (!answer.complete && question.complete != nullptr) answer.complete = question.complete(answer.bytes);
  }
  if (!already_raw && ::tcsetattr(tty.get(), TCSANOW, &saved) != 0) return std::nullopt;
  return answer;
}

std::optional<double> query_background_luma(std::chrono::milliseconds timeout) {
  const auto answer = ask_terminal(TerminalQuestion{
      .question = kQuery, .complete = has_attributes_reply, .wait = timeout, .max_answer = 1024});
  if (!answer) return std::nullopt;
  return luma_of_color_answer(answer->bytes);
}

}  // namespace ombrel_cli
