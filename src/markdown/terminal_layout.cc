#include "markdown/terminal_layout.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/unicode_space.h"
#include "base/utf8.h"
#include "display/display_text.h"

namespace ombrel_cli::markdown {

namespace {

constexpr size_t kTabStop = 4;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// White space a row may break at. No-break spaces hold words together.
bool is_break_space(const Cell& cell) {
  const Utf8Char c = decode_utf8_at(cell.symbol, 0);
  if (c.length != cell.symbol.size() || !c.valid) return false;
  return is_white_space(c.code_point) && c.code_point != 0xA0 && c.code_point != 0x2007 && c.code_point != 0x202F;
}

// Splits one line into cells.
std::vector<Cell> cells_of(const Line& line) {
  std::vector<Cell> cells;
  size_t column = 0;
  const auto add = [&](std::string symbol, const Style& style, size_t width) {
    cells.push_back(Cell{std::move(symbol), style, width});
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
        if (!cells.empty()) cells.back().symbol.append(symbol);
        continue;
      }
      add(std::move(symbol), span.style, w);
    }
  }
  return cells;
}

// Greedy word wrap of one line's cells.
void wrap_cells(const std::vector<Cell>& cells, size_t width, std::vector<Row>& rows) {
  Row row;
  size_t used = 0;
  bool row_has_text = false;
  const auto end_row = [&] {
    rows.push_back(std::move(row));
    row.clear();
    used = 0;
    row_has_text = false;
  };
  const auto place = [&](const Cell& cell) {
    if (!row.empty() && used + cell.width > width) end_row();
    row.push_back(cell);
    used += cell.width;
  };

  size_t i = 0;
  while (i < cells.size()) {
    const bool space = is_break_space(cells[i]);
    size_t j = i, token_width = 0;
    while (j < cells.size() && is_break_space(cells[j]) == space) token_width += cells[j++].width;
    if (space) {
      // White space fills the row; what does not fit is the break itself.
      for (size_t k = i; k < j; ++k) {
        if (used + cells[k].width > width) {
          if (row_has_text) {
            end_row();
            break;
          }
          place(cells[k]);
        } else {
          row.push_back(cells[k]);
          used += cells[k].width;
        }
      }
    } else {
      if (used + token_width > width && row_has_text) end_row();
      for (size_t k = i; k < j; ++k) place(cells[k]);
      row_has_text = true;
    }
    i = j;
  }
  rows.push_back(std::move(row));
}

}  // namespace

std::vector<Row> layout_rows(const std::vector<Line>& lines, size_t width) {
  width = std::clamp<size_t>(width, 1, kMaxRowWidth);
  std::vector<Row> rows;
  for (const Line& line : lines) wrap_cells(cells_of(line), width, rows);
  return rows;
}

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

std::string write_rows(const std::vector<Row>& rows) {
  std::string out;
  std::string run;
  for (const Row& row : rows) {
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
  return out;
}

}  // namespace ombrel_cli::markdown
