// highlight_file [--theme NAME] PATH
//   Highlights PATH with FileHighlighter, its palette chosen as the viewer
//   chooses it (the name, else OMBREL_CLI_THEME, else detection), and
//   prints every line as 24-bit SGR foreground sequences and text.
// highlight_file --frames PATH
//   Times this layer's share of 50 viewer frames over PATH (scope lines
//   from the cache, the spans of 60 rows, a 200x60 buffer flushed to
//   /dev/null) and prints the 95th percentile.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command/diff/context.h"
#include "command/diff/highlight/file_highlighter.h"
#include "command/diff/palettes.h"
#include "term/buffer.h"
#include "term/raw_mode.h"

namespace {

using namespace ombrel_cli;

// Reads the whole file in binary mode so its bytes reach the highlighter unchanged; nullopt only
// when the file cannot be opened.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks the source one line at a time, asks the highlighter for spans by 1-based line number, and
// builds the whole output in one string before a single write.
int print_highlighted(const std::string& source, const char* path) {
  const highlight::FileHighlighter h(source, path);
  std::string out;
  out.reserve(source.size() * 4);
  size_t line = 1, start = 0;
  while (start < source.size()) {
    const size_t nl = source.find('\n', start);
    const std::vector<term::Span> spans = h.get_line_spans(line);
    // Without spans the line is copied uncoloured, without its newline; the last line may have
    // none.
    if (spans.empty()) {
      out.append(source, start, nl == std::string::npos ? std::string::npos : nl - start);
    }
    for (const term::Span& span : spans) {
      const term::Color c = *span.style.fg;
      // RGB colours are written directly in the 24-bit 38;2;r;g;b form; every other kind is
      // spelled by append_fg_params.
      if (c.kind == term::Color::Kind::Rgb) {
        fmt::format_to(std::back_inserter(out), "\x1b[38;2;{};{};{}m", c.r, c.g, c.b);
      } else {
        out += "\x1b[";
        term::append_fg_params(out, c);
        out += 'm';
      }
      out += span.text;
    }
    // Resetting at each line end keeps a colour from running into the next line.
    out += "\x1b[0m\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
    ++line;
  }
  // Exit status 1 when stdout took fewer bytes than were built.
  return fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

int time_frames(const std::string& source, const char* path) {
  constexpr uint16_t kWidth = 200, kHeight = 60;
  constexpr int kFrames = 50;
  const highlight::FileHighlighter h(source, path);
  const ScopeIndex scopes(source, path);
  // Newlines plus one: "a\nb\n" counts 3 lines.
  const size_t lines = static_cast<size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  term::Buffer previous(term::Rect{0, 0, kWidth, kHeight});
  std::vector<double> ms;
  for (int f = 0; f < kFrames; ++f) {
    // Frames start at evenly spaced lines: with 1000 lines, frame 10 has top 200.
    const size_t top = lines * static_cast<size_t>(f) / kFrames;
    const auto t0 = std::chrono::steady_clock::now();
    // Each frame builds a fresh buffer, so the timing covers building, diffing and writing.
    term::Buffer buf(term::Rect{0, 0, kWidth, kHeight});
    const std::vector<ContextLine> context = scopes.lines_at(top, 5, 4);
    uint16_t y = 0;
    // Scope lines fill the first rows, and y ends at the first row left for code.
    for (const ContextLine& c : context) buf.set_string(0, y++, c.text, term::Style{});
    for (uint16_t row = y; row < kHeight; ++row) {
      uint16_t x = 0;
      // Row r shows file line top + r + 1, so lines behind the scope rows are hidden rather than
      // pushed down.
      for (const term::Span& span : h.get_line_spans(top + row + 1)) {
        // set_string returns the next column and is limited to the width left, so a long line is
        // cut off at column 200.
        x = buf.set_string(x, row, span.text, span.style, static_cast<uint16_t>(kWidth - x));
      }
    }
    // Only cells that changed since the previous frame are emitted; the first frame is compared
    // with the blank initial buffer.
    const std::string bytes = term::frame_diff(previous, buf);
    (void)term::write_all(null_fd, bytes);
    previous = std::move(buf);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // Index floor(0.95 * 49) = 46, the 47th of the 50 sorted times.
  const double p95 = ms[static_cast<size_t>(0.95 * (ms.size() - 1))];
  std::fprintf(stderr, "frame share p95: %.3f ms\n", p95);
  // A ratio of 0.25 means a p95 of 4 ms.
  std::printf("highlight-frame ratio: %.2f (target <= 0.25)\n", p95 / 16.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> theme_name;
  bool frames = false;
  const char* path = nullptr;
  // A later bare argument replaces an earlier path, and a trailing --theme with no name after it
  // becomes the path.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--theme" && i + 1 < argc) {
      theme_name = argv[++i];
    } else if (a == "--frames") {
      frames = true;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: highlight_file [--theme NAME] [--frames] PATH\n");
    return 2;
  }
  const std::optional<std::string> source = read_file(path);
  if (!source) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  // The palette is installed before either mode, so both draw with the same colours.
  install_viewer_theme(theme_name);
  return frames ? time_frames(*source, path) : print_highlighted(*source, path);
}
