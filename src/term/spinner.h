// A one-line progress indicator: a dots animation in cyan (or blue) followed by a
// text, drawn by a thread of its own, ended by a success line (green "✓"),
// a failure line (red "✗") or by clearing its line.
//
// It draws only when its stream is a terminal: on a pipe or a file it
// writes nothing at all, neither frames nor the closing line, so that
// `omb ... | agent` receives only the command's own output. Where no thread
// can start (a process limit), the first frame stays as it is drawn and the
// spinner ends as usual: the work goes on, without the animation. While it
// draws, its line is the marked DrawnLine (base/drawn_line.h).
//
//   Spinner spinner(stdout, "Fetching PR #42");
//   ... work ...
//   spinner.succeed("Fetched PR metadata");   // or fail(text), or drop it
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/drawn_line.h"

namespace ombrel_cli {

class Spinner {
 public:
  // The colour of the animation.
  enum class Color { Cyan, Blue };

  // Starts animating `text` on `stream` when the stream is a terminal.
  Spinner(std::FILE* stream, std::string text, Color color = Color::Cyan);
  // Stops the animation and clears its line, unless already ended.
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Ends the animation: clears its line and writes "✓ {text}" (the mark in
  // green when colour is on) and a line break.
  void succeed(std::string_view text);
  // The same with a red "✗".
  void fail(std::string_view text);
  // Ends the animation and clears its line, writing nothing else.
  void stop();

  // Whether anything is drawn (the stream is a terminal).
  bool drawing() const { return drawing_; }

 private:
  void draw_frame(size_t frame);
  void animate(std::stop_token stop);
  void finish(std::string_view line);

  std::FILE* stream_;
  std::string text_;
  bool drawing_;
  bool color_;
  std::string_view color_code_;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<DrawnLine> line_;  // while drawing
  std::jthread thread_;  // last: started after every other member is ready; none when it could not start
};

}  // namespace ombrel_cli
