/*
 * Draws a spinner line on a terminal stream: the constructor draws frame 0 at once, then a jthread
 * redraws the next frame every 80 ms until asked to stop. finish() runs at most once, stops and
 * joins that thread, and only then writes the closing line, so frames and the last line never come
 * from two threads at once. On a non-terminal stream nothing is drawn and no thread starts.
 */
#include "term/spinner.h"

#include <array>
#include <chrono>

#include <unistd.h>

#include <fmt/format.h>

#include "base/thread_start.h"
#include "display/color.h"

namespace ombrel_cli {
namespace {

constexpr std::array<std::string_view, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                      "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::chrono::milliseconds kFrameInterval{80};

bool is_terminal(std::FILE* stream) {
  const int fd = stream == nullptr ? -1 : fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace

Spinner::Spinner(std::FILE* stream, std::string text, Color color)
    : stream_(stream),
      text_(std::move(text)),
      drawing_(is_terminal(stream)),
      color_(drawing_ && color_enabled(true)),
      color_code_(color == Color::Blue ? "34" : "36") {
  if (!drawing_) return;
  line_.emplace(fileno(stream_));
  draw_frame(0);  // at once, so that even a short task shows what it does
  // When no thread starts, `thread_` stays empty and unjoinable; finish() checks for that.
  if (auto animation = start_thread([this](std::stop_token stop) { animate(stop); })) thread_ = std::move(*animation);
}

Spinner::~Spinner() { stop(); }

void Spinner::draw_frame(size_t frame) {
  // The frame number wraps over the 10 glyphs: frame 23 draws kFrames[3].
  const std::string_view glyph = kFrames[frame % kFrames.size()];
  const std::string line = color_ ? fmt::format("{}\x1b[{}m{}\x1b[0m {}", kClearLine, color_code_, glyph, text_)
                                  : fmt::format("{}{} {}", kClearLine, glyph, text_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void Spinner::animate(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (size_t frame = 1;; ++frame) {
    // Returns early, with the stop requested, when the spinner is ended.
    wake_.wait_for(lock, stop, kFrameInterval, [] { return false; });
    if (stop.stop_requested()) return;
    draw_frame(frame);
  }
}

void Spinner::finish(std::string_view line) {
  // Set before the drawing check, so on any stream only the first of succeed, fail or stop does
  // anything; the destructor's stop() after succeed() writes nothing.
  if (ended_) return;
  ended_ = true;
  if (!drawing_) return;
  // Stopped and joined before the closing line is written, so no frame can be drawn after it.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  std::string out(kClearLine);
  out += line;
  std::fwrite(out.data(), 1, out.size(), stream_);
  std::fflush(stream_);
  line_.reset();
}

void Spinner::succeed(std::string_view text) {
  finish(color_ ? fmt::format("\x1b[32m✓\x1b[0m {}\n", text) : fmt::format("✓ {}\n", text));
}

void Spinner::fail(std::string_view text) {
  finish(color_ ? fmt::format("\x1b[31m✗\x1b[0m {}\n", text) : fmt::format("✗ {}\n", text));
}

void Spinner::stop() { finish(""); }

}  // namespace ombrel_cli
