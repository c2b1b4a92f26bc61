#include "term/screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ombrel_cli::term {
namespace {

constexpr std::string_view kAltOn = "\x1b[?1049h";
constexpr std::string_view kAltOff = "\x1b[?1049l";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view kKeyboardPush = "\x1b[>1u";
constexpr std::string_view kKeyboardPop = "\x1b[<1u";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

Screen::Screen(ScreenModes modes, UniqueFd tty, int out_fd) : modes_(modes), tty_(std::move(tty)), out_fd_(out_fd) {}

std::expected<std::unique_ptr<Screen>, IoError> Screen::enter(ScreenModes modes) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int out_fd = ::isatty(STDOUT_FILENO) == 1 || !tty.open() ? STDOUT_FILENO : tty.get();
  std::unique_ptr<Screen> screen(new Screen(modes, std::move(tty), out_fd));
  if (auto started = screen->start(); !started) return std::unexpected(started.error());
  return screen;
}

std::string Screen::enter_bytes() const {
  std::string out;
  if (modes_.alternate_screen) out += kAltOn;
  if (modes_.mouse) out += kMouseOn;
  return out;
}

std::string Screen::undo_bytes(bool keyboard_pushed) const {
  std::string out;
  if (keyboard_pushed) out += kKeyboardPop;
  if (modes_.mouse) out += kMouseOff;
  if (modes_.alternate_screen) out += kAltOff;
  out += kShowCursor;
  return out;
}

std::expected<void, IoError> Screen::start() {
  // Raw mode's guard is the one writer of what undoes the modes, to the
  // descriptor the modes were written to: leave() and a signal alike hand
  // the undo to it, so it is written once. The switches' undo is handed over before they
  // are written: switching off what is not on yet does nothing. The
  // keyboard flags are a stack, so their pop joins the undo only once the
  // push was written.
  auto raw = RawMode::enable(input_fd(), undo_bytes(false), out_fd_);
  if (!raw) return std::unexpected(raw.error());
  raw_ = std::move(*raw);
  if (auto w = write_all(out_fd_, enter_bytes()); !w) {
    (void)raw_->disable();
    raw_.reset();
    return w;
  }
  if (modes_.keyboard_enhancement) (void)raw_->write_mode(kKeyboardPush, undo_bytes(true));
  entered_ = true;
  force_full_ = true;
  return {};
}

Screen::~Screen() { (void)leave(); }

std::expected<void, IoError> Screen::leave() {
  if (!entered_) return {};
  entered_ = false;
  auto restored = raw_->disable();
  raw_.reset();
  return restored;
}

std::expected<void, IoError> Screen::reenter() {
  if (entered_) return {};
  return start();
}

ResizeEvent Screen::size() const {
  if (auto s = terminal_size(out_fd_)) return *s;
  if (auto s = terminal_size(input_fd())) return *s;
  return ResizeEvent{80, 24};
}

void Screen::clear() { force_full_ = true; }

std::expected<void, IoError> Screen::draw(const std::function<void(Buffer&)>& paint) {
  const ResizeEvent s = size();
  Buffer next(Rect{0, 0, s.columns, s.rows});
  paint(next);
  std::string out(kHideCursor);
  if (force_full_ || previous_.area() != next.area()) {
    out += "\x1b[0m\x1b[2J";
    out += frame_diff(Buffer{}, next);
  } else {
    out += frame_diff(previous_, next);
  }
  if (cursor_) {
    fmt::format_to(std::back_inserter(out), "\x1b[{};{}H{}", cursor_->second + 1, cursor_->first + 1, kShowCursor);
  }
  auto w = write_all(out_fd_, out);
  if (!w) return w;
  previous_ = std::move(next);
  force_full_ = false;
  return {};
}

}  // namespace ombrel_cli::term
