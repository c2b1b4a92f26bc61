#include "markdown/terminal_layout.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.h"
#include "common/white_space.h"
#include "display/display_text.h"

namespace ombrel_cli::markdown {

namespace {

constexpr size_t kTabStop = 4;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// One terminal cell: a grapheme cluster in a style; `width` is 1 or 2.
struct Cell {
  std::string symbol;
  Style style;
  size_t width = 1;
};

using Row = std::vector<Cell>;

// White space a row may break at. No-break spaces hold words together.
bool is_break_space(const Cell& cell) {
  const Utf8Char c = decode_utf8_at(cell.symbol, 0);
  if (c.length != cell.symbol.size() || !c.valid) return false;
  return common::is_white_space(c.code_point) && c.code_point != 0xA0 && c.code_point != 0x2007 && c.code_point != 0x202F;
}

// Writes one row: trailing spaces dropped, cells of one style as one run.
void write_row(const Row& row, std::string& out) {
  std::string run;
  size_t end = row.size();
  while (end > 0 && row[end - 1].symbol == " ") --end;
  Style style;
  for (size_t i = 0; i < end; ++i) {
    if (i > 0 && !(row[i].style == style)) flush_run(out, run, style);
    style = row[i].style;
    run.append(row[i].symbol);
  }
  flush_run(out, run, style);
  out.push_back('\n');
}

// Greedy word wrap of a line's cells as they come, each row written when
// it is full. A word (a run of cells that are not break spaces) goes to the
// next row when it does not fit in what is left of a row holding text;
// one wider than a row is cut between cells. White space fills a row, and
// what does not fit is the break itself. A word is held back only while it
// may still fit, so never more than a row of it.
class RowWrapper {
 public:
  RowWrapper(size_t width, std::string& out) : width_(width), out_(out) {}

  void add(Cell cell) {
    if (is_break_space(cell)) {
      end_word();
      add_space(std::move(cell));
      return;
    }
    dropping_spaces_ = false;
    in_word_ = true;
    if (placing_) {
      place(std::move(cell));
      return;
    }
    word_width_ += cell.width;
    word_.push_back(std::move(cell));
    if (used_ + word_width_ > width_) {
      // It does not fit: on a fresh row when this one holds text, and
      // placed from here on.
      if (row_has_text_) end_row();
      for (Cell& held : word_) place(std::move(held));
      word_.clear();
      word_width_ = 0;
      placing_ = true;
    }
  }

  // Ends the line: its last row is written, even when empty.
  void end_line() {
    end_word();
    dropping_spaces_ = false;
    end_row();
  }

 private:
  void add_space(Cell cell) {
    if (dropping_spaces_) return;
    if (used_ + cell.width > width_) {
      if (row_has_text_) {
        end_row();
        dropping_spaces_ = true;
        return;
      }
      place(std::move(cell));
      return;
    }
    used_ += cell.width;
    row_.push_back(std::move(cell));
  }

  void end_word() {
    if (!in_word_) return;
    for (Cell& held : word_) place(std::move(held));
    word_.clear();
    word_width_ = 0;
    placing_ = false;
    in_word_ = false;
    row_has_text_ = true;
  }

  void place(Cell cell) {
    if (!row_.empty() && used_ + cell.width > width_) end_row();
    used_ += cell.width;
    row_.push_back(std::move(cell));
  }

  void end_row() {
    write_row(row_, out_);
    row_.clear();
    used_ = 0;
    row_has_text_ = false;
  }

  const size_t width_;
  std::string& out_;
  Row row_;
  size_t used_ = 0;
  bool row_has_text_ = false;
  Row word_;  // the word's cells not yet placed
  size_t word_width_ = 0;
  bool in_word_ = false;
  bool placing_ = false;          // the word did not fit and is being placed
  bool dropping_spaces_ = false;  // the rest of a break is dropped
};

// Splits one line into cells for `wrapper`. A cell is handed on only when
// the next begins: what follows may still join it (the rest of a cluster,
// a zero-width character).
void lay_out_line(const Line& line, RowWrapper& wrapper) {
  std::optional<Cell> held;
  size_t column = 0;
  const auto add = [&](std::string symbol, const Style& style, size_t width) {
    if (held) wrapper.add(std::move(*held));
    held = Cell{std::move(symbol), style, width};
    column += width;
  };
  for (const Span& span : line) {
    const std::string_view text = span.text;
    // Clusters never reach across spans, tabs or control characters.
    utf8proc_int32_t state = 0;
    std::optional<char32_t> previous;
    for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
      const char32_t cp = it->valid ? it->code_point : kReplacementChar;
      if (cp == '\t') {
        for (size_t spaces = kTabStop - column % kTabStop; spaces > 0; --spaces) add(" ", span.style, 1);
        previous.reset();
        continue;
      }
      if (is_control(cp)) {
        const std::string shown = cp == '\n' ? std::string(" ") : visible_controls(text.substr(it.offset(), it->length));
        for (const Utf8Char& v : Utf8Chars(shown)) {
          std::string symbol;
          append_utf8(symbol, v.code_point);
          add(std::move(symbol), span.style, 1);
        }
        previous.reset();
        continue;
      }
      const bool joins = previous && !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(*previous),
                                                                       static_cast<utf8proc_int32_t>(cp), &state);
      if (!previous) state = 0;
      previous = cp;
      std::string symbol;
      append_utf8(symbol, cp);
      const size_t w = std::min<size_t>(char_width(cp), 2);
      if (joins || w == 0) {
        // The rest of a cluster, or a zero-width character: it shares the
        // cell before it, or is dropped when there is none.
        if (held) held->symbol.append(symbol);
        continue;
      }
      add(std::move(symbol), span.style, w);
    }
  }
  if (held) wrapper.add(std::move(*held));
  wrapper.end_line();
}

}  // namespace

// Built inside a unity source, this file is taken by the compiler for a
// header, and a class defined in a header must not hold types of an unnamed
// namespace. It is not one: this class is defined here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
struct RowWriter::State {
  explicit State(size_t width) : wrapper(std::clamp<size_t>(width, 1, kMaxRowWidth), out) {}

  std::string out;
  RowWrapper wrapper;
  std::vector<Line> held_blanks;  // blank lines that text may still follow
  bool seen_text = false;
};
#pragma GCC diagnostic pop

RowWriter::RowWriter(size_t width) : state_(std::make_unique<State>(width)) {}

RowWriter::~RowWriter() = default;

void RowWriter::add(Line line) {
  State& s = *state_;
  if (is_blank_line(line)) {
    if (s.seen_text) s.held_blanks.push_back(std::move(line));
    return;
  }
  for (const Line& blank : s.held_blanks) lay_out_line(blank, s.wrapper);
  s.held_blanks.clear();
  lay_out_line(line, s.wrapper);
  s.seen_text = true;
}

std::string RowWriter::finish() { return std::move(state_->out); }

void flush_run(std::string& out, std::string& run, const Style& style) {
  if (run.empty()) return;
  if (style.color) out.append(fmt::format("\x1b[38;5;{}m", *style.color));
  if (style.attributes & kBold) out.append("\x1b[1m");
  if (style.attributes & kItalic) out.append("\x1b[3m");
  if (style.attributes & kUnderlined) out.append("\x1b[4m");
  if (style.attributes & kCrossedOut) out.append("\x1b[9m");
  out.append(run);
  if (style.attributes != 0) {
    out.append("\x1b[0m");
  } else if (style.color) {
    out.append("\x1b[39m");
  }
  run.clear();
}

}  // namespace ombrel_cli::markdown
