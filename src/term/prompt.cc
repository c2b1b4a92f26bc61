/*
 * Runs interactive prompts on a terminal: a filtered selection list, free text, masked text and
 * yes/no confirmation. Each prompt opens a PromptSession, which puts stdin in raw mode, reads
 * events from it and redraws a multi-line frame on stderr in place. The prompt loop takes keys
 * from next_key, passes editing keys to a LineInput and redraws after each change, then calls
 * finish to replace the frame with a one-line answer. The selection list ranks options by a fuzzy
 * subsequence score over lower-cased code points.
 */
#include "term/prompt.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "display/color.h"
#include "display/display_text.h"
#include "term/event_reader.h"
#include "term/line_input.h"
#include "term/raw_mode.h"

namespace ombrel_cli::term {
namespace {

constexpr int kOut = STDERR_FILENO;
constexpr int kIn = STDIN_FILENO;

// The look of a prompt; plain text without colour.
struct Look {
  bool color;
  std::string paint(std::string_view sgr, std::string_view text) const {
    if (!color) return std::string(text);
    return fmt::format("\x1b[{}m{}\x1b[0m", sgr, text);
  }
  std::string question() const { return paint("32", "?"); }
  std::string pointer() const { return paint("36", ">"); }
};

// What one drawing shows: its lines, and where the cursor stands on the
// first one (in columns).
struct Frame {
  std::vector<std::string> lines;
  size_t cursor_column = 0;
};

// One prompt on the terminal: raw mode, the events, and drawing in place.
class PromptSession {
 public:
  static std::expected<std::unique_ptr<PromptSession>, PromptError> open() {
    // Fails with NotATty before touching terminal modes when stdin is not a terminal.
    if (::isatty(kIn) != 1) return std::unexpected(PromptError::not_a_tty());
    auto raw = RawMode::enable(kIn, "\r\x1b[J");
    if (!raw) return std::unexpected(PromptError::io(raw.error().message()));
    return std::unique_ptr<PromptSession>(new PromptSession(std::move(*raw)));
  }

  // Raw mode is left even when the prompt ends on an error; a failure to restore it is ignored.
  ~PromptSession() { (void)raw_->disable(); }

  Look look() const { return look_; }

  // Replaces what was drawn last by `frame`.
  std::expected<void, PromptError> draw(const Frame& frame) {
    // Falls back to 80 columns when the size cannot be read.
    const size_t width = terminal_size(kOut).value_or(ResizeEvent{80, 24}).columns;
    std::string out = wipe();
    for (size_t i = 0; i < frame.lines.size(); ++i) {
      if (i > 0) out += "\r\n";
      // Lines are cut to the width, so each takes exactly one row.
      out += width > 1 ? truncate_text(frame.lines[i], width - 1) : std::string();
    }
    // Moves the cursor back up to the first line. The next wipe, a carriage return plus an erase
    // to the end of the screen, then clears the whole frame.
    if (frame.lines.size() > 1) fmt::format_to(std::back_inserter(out), "\x1b[{}A", frame.lines.size() - 1);
    out += '\r';
    // The cursor is clamped to the last usable column, and to 0 on a terminal one column wide.
    const size_t column = std::min(frame.cursor_column, width > 1 ? width - 1 : 0);
    if (column > 0) fmt::format_to(std::back_inserter(out), "\x1b[{}C", column);
    drawn_ = true;
    return write(out);
  }

  // Replaces the drawing by `final_line` (none: by nothing) and leaves the
  // cursor below it.
  std::expected<void, PromptError> finish(std::optional<std::string> final_line) {
    std::string out = wipe();
    // The trailing CR LF leaves the cursor under the answer. Clearing drawn_ keeps a later draw
    // from wiping that answer.
    if (final_line) out += *final_line + "\r\n";
    drawn_ = false;
    return write(out);
  }

  // The next key press; Control+C and Esc end the prompt.
  std::expected<KeyEvent, PromptError> next_key(const std::function<std::expected<void, PromptError>()>& redraw) {
    while (true) {
      // A poll that times out gives an empty result, and the loop simply polls again.
      auto e = events_.poll(std::chrono::milliseconds(1000));
      if (!e) return std::unexpected(PromptError::io(e.error().message()));
      if (!*e) continue;
      if (std::holds_alternative<ResizeEvent>(**e)) {
        // A resize redraws through the caller's callback, since only the caller holds the current
        // frame.
        if (auto r = redraw(); !r) return std::unexpected(r.error());
        continue;
      }
      if (!std::holds_alternative<KeyEvent>(**e)) continue;
      const KeyEvent key = std::get<KeyEvent>(**e);
      if (key.kind == KeyKind::Release) continue;
      // Control+C and Esc both wipe the frame, with no answer line, before failing.
      if (key.is(U'c', kControl)) {
        (void)finish(std::nullopt);
        return std::unexpected(PromptError::interrupted());
      }
      if (key.is(KeyCode::Esc)) {
        (void)finish(std::nullopt);
        return std::unexpected(PromptError::canceled());
      }
      return key;
    }
  }

 private:
  explicit PromptSession(std::unique_ptr<RawMode> raw)
      : raw_(std::move(raw)), events_(kIn), look_{color_enabled(::isatty(kOut) == 1)} {}

  // Nothing is erased before the first draw.
  std::string wipe() const { return drawn_ ? "\r\x1b[J" : ""; }

  std::expected<void, PromptError> write(std::string_view bytes) {
    if (auto w = write_all(kOut, bytes); !w) return std::unexpected(PromptError::io(w.error().message()));
    return {};
  }

  std::unique_ptr<RawMode> raw_;
  EventReader events_;
  Look look_;
  bool drawn_ = false;
};

std::u32string lower_chars(std::string_view text) {
  std::u32string out;
  const std::string lower = unicode_lower(text);
  for (size_t pos = 0; pos < lower.size();) {
    const Utf8Char c = decode_utf8_at(lower, pos);
    out.push_back(c.code_point);
    pos += c.length;
  }
  return out;
}

bool is_word_start_char(char32_t before) {
  return before == U' ' || before == U'-' || before == U'_' || before == U'/' || before == U'.' || before == U'(';
}

// A fuzzy score of the lower-cased `text` (a std::string of ASCII or a
// std::u32string) for the lower-cased `filter`: the filter's characters
// found in order, each worth 1, with 4 more for following the previous
// match directly and 3 more at a word start; none when some character is
// missing. Each character takes the first place that directly follows the
// last match or starts a word, else its first place, but never a place
// that would leave the characters after it unmatched. `latest` is scratch
// space.
template <class Text>
std::optional<int> fuzzy_score(const Text& text, const std::u32string& filter, std::vector<size_t>& latest) {
  // Going through the unsigned char type keeps bytes above 127 from turning into negative code
  // points when Text is a std::string.
  const auto at = [&](size_t i) { return static_cast<char32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(text[i])); };
  // From the end: the latest place of each character that still leaves
  // room for the ones after it. This alone decides whether there is a
  // match.
  latest.resize(filter.size());
  size_t end = text.size();
  // For "abcab" and the filter "ab", the latest place for b is 4 and for a is 3. If a character is
  // missing before the current end, no placement can work.
  for (size_t k = filter.size(); k-- > 0;) {
    size_t i = end;
    while (i > 0 && at(i - 1) != filter[k]) --i;
    if (i == 0) return std::nullopt;
    latest[k] = end = i - 1;
  }
  int score = 0;
  size_t pos = 0;
  std::optional<size_t> last;
  for (size_t k = 0; k < filter.size(); ++k) {
    std::optional<size_t> found, good;
    // found is always set. latest[k] itself matches, and pos is at most latest[k] because the
    // previous choice lies at or before latest[k-1].
    for (size_t i = pos; i <= latest[k]; ++i) {
      if (at(i) != filter[k]) continue;
      if (!found) found = i;
      // i == 0 is tested first, so at(i - 1) is never read for the first character.
      if ((last && i == *last + 1) || i == 0 || is_word_start_char(at(i - 1))) {
        good = i;
        break;
      }
    }
    const size_t chosen = good ? *good : *found;
    score += 1;
    if (last && chosen == *last + 1) score += 4;
    // For "foo bar" and "fb", f at 0 scores 1 + 3 and b after the space scores 1 + 3, for 8 in
    // all.
    if (chosen == 0 || is_word_start_char(at(chosen - 1))) score += 3;
    last = chosen;
    pos = chosen + 1;
  }
  return score;
}

std::string answer_line(const Look& look, std::string_view message, std::string_view answer) {
  std::string line = fmt::format("{} {}", look.question(), message);
  if (!answer.empty()) {
    line += ' ';
    // Only the answer is painted; an empty answer adds no trailing space.
    line += look.paint("36", answer);
  }
  return line;
}

}  // namespace

std::string PromptError::message() const {
  switch (kind_) {
    case Kind::Canceled: return "Operation was canceled by the user";
    case Kind::Interrupted: return "Operation was interrupted by the user";
    case Kind::NotATty: return "The input device is not a TTY";
    case Kind::Io: return "IO error: " + detail_;
  }
  return {};
}

std::vector<size_t> filter_options(const std::vector<std::string>& options, std::string_view filter) {
  std::vector<size_t> out;
  // An empty filter keeps every option in its given order.
  if (filter.empty()) {
    for (size_t i = 0; i < options.size(); ++i) out.push_back(i);
    return out;
  }
  const std::u32string f = lower_chars(filter);
  std::vector<std::pair<int, size_t>> scored;
  std::vector<size_t> latest;
  std::string ascii;
  for (size_t i = 0; i < options.size(); ++i) {
    std::optional<int> s;
    if (common::is_ascii(options[i])) {
      // ASCII text is lower-cased in place, without the Unicode tables.
      ascii.assign(options[i]);
      common::make_ascii_lower(ascii);
      s = fuzzy_score(ascii, f, latest);
    } else {
      // Non-ASCII options are lower-cased with the Unicode tables and decoded to code points, the
      // same way the filter was prepared.
      s = fuzzy_score(lower_chars(options[i]), f, latest);
    }
    if (s) scored.emplace_back(*s, i);
  }
  // stable_sort keeps options with equal scores in their given order; options missing a filter
  // character were left out above.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [score, index] : scored) out.push_back(index);
  return out;
}

std::expected<size_t, PromptError> select_prompt(std::string_view message, const std::vector<std::string>& options) {
  auto session = PromptSession::open();
  if (!session) return std::unexpected(session.error());
  PromptSession& s = **session;
  const Look look = s.look();
  LineInput filter;
  std::vector<size_t> shown = filter_options(options, "");
  // cursor indexes `shown`, not `options`. top is the first entry of `shown` that is drawn, and at
  // most kSelectPageSize entries follow from it.
  size_t cursor = 0, top = 0;

  const auto redraw = [&]() -> std::expected<void, PromptError> {
    Frame frame;
    const std::string head = fmt::format("{} {} ", look.question(), message);
    frame.lines.push_back(head + filter.text());
    // Measured on the uncoloured head, which spans the same columns as the painted one.
    frame.cursor_column = display_width(fmt::format("? {} ", message)) + filter.cursor_column();
    if (cursor < top) top = cursor;
    // Scrolls the page just far enough to keep the cursor on it, in either direction.
    if (cursor >= top + kSelectPageSize) top = cursor - kSelectPageSize + 1;
    for (size_t i = top; i < shown.size() && i < top + kSelectPageSize; ++i) {
      frame.lines.push_back(i == cursor ? look.pointer() + " " + look.paint("36", options[shown[i]])
                                        : "  " + options[shown[i]]);
    }
    if (shown.empty()) frame.lines.push_back("  No matching option");
    frame.lines.push_back(look.paint("36", fmt::format("[{}]", kSelectHelp)));
    return s.draw(frame);
  };

  if (auto r = redraw(); !r) return std::unexpected(r.error());
  while (true) {
    auto key = s.next_key(redraw);
    if (!key) return std::unexpected(key.error());
    if (key->is(KeyCode::Enter)) {
      // Enter is ignored while no option matches.
      if (shown.empty()) continue;
      const size_t chosen = shown[cursor];
      if (auto f = s.finish(answer_line(look, message, options[chosen])); !f) return std::unexpected(f.error());
      return chosen;
    }
    if (key->code == KeyCode::Up) {
      // Up from the first entry wraps to the last, and Down from the last wraps to the first;
      // PageUp and PageDown stop at the ends.
      cursor = cursor == 0 ? (shown.empty() ? 0 : shown.size() - 1) : cursor - 1;
    } else if (key->code == KeyCode::Down) {
      cursor = shown.empty() || cursor + 1 >= shown.size() ? 0 : cursor + 1;
    } else if (key->code == KeyCode::PageUp) {
      cursor = cursor > kSelectPageSize ? cursor - kSelectPageSize : 0;
    } else if (key->code == KeyCode::PageDown) {
      cursor = shown.empty() ? 0 : std::min(cursor + kSelectPageSize, shown.size() - 1);
    } else {
      const std::string before = filter.text();
      // Keys that are not editing keys, such as Tab, are dropped without a redraw.
      if (!filter.handle_key(*key)) continue;
      // Only a change of text refilters and resets the selection; moving the cursor inside the
      // filter keeps it.
      if (filter.text() != before) {
        shown = filter_options(options, filter.text());
        cursor = 0;
        top = 0;
      }
    }
    if (auto r = redraw(); !r) return std::unexpected(r.error());
  }
}

namespace {

// Shared by the text, masked and confirm prompts. `suffix` follows the message, and `error` is
// shown on its own line under the input. A masked prompt never shows the typed text and keeps the
// cursor right after the head.
std::expected<std::string, PromptError> read_line(std::string_view message, std::string_view help, bool masked,
                                                  std::string_view suffix, std::string_view error = {}) {
  auto session = PromptSession::open();
  if (!session) return std::unexpected(session.error());
  PromptSession& s = **session;
  const Look look = s.look();
  LineInput input;
  const std::string head = suffix.empty() ? fmt::format("{} ", message) : fmt::format("{} {} ", message, suffix);
  const auto redraw = [&]() -> std::expected<void, PromptError> {
    Frame frame;
    frame.lines.push_back(fmt::format("{} {}{}", look.question(), head, masked ? std::string() : input.text()));
    // The 2 counts the question mark and the space after it.
    frame.cursor_column = 2 + display_width(head) + (masked ? 0 : input.cursor_column());
    if (!error.empty()) frame.lines.push_back(look.paint("31", fmt::format("# {}", error)));
    if (!help.empty()) frame.lines.push_back(look.paint("36", fmt::format("[{}]", help)));
    return s.draw(frame);
  };
  if (auto r = redraw(); !r) return std::unexpected(r.error());
  while (true) {
    auto key = s.next_key(redraw);
    if (!key) return std::unexpected(key.error());
    if (key->is(KeyCode::Enter)) {
      const std::string answer = input.text();
      // The final line of a masked prompt shows the message without the answer.
      if (auto f = s.finish(answer_line(look, message, masked ? std::string_view() : answer)); !f) {
        return std::unexpected(f.error());
      }
      return answer;
    }
    // Other keys, such as Up, are ignored without a redraw.
    if (input.handle_key(*key)) {
      if (auto r = redraw(); !r) return std::unexpected(r.error());
    }
  }
}

}  // namespace

std::expected<std::string, PromptError> text_prompt(std::string_view message, std::string_view help) {
  return read_line(message, help, false, {});
}

std::expected<std::string, PromptError> masked_prompt(std::string_view message) {
  return read_line(message, {}, true, {});
}

std::expected<bool, PromptError> confirm_prompt(std::string_view message, bool default_yes) {
  std::string_view error;
  while (true) {
    // Each attempt opens a fresh session; after a bad answer, the error line appears under the
    // next attempt.
    auto answer = read_line(message, {}, false, default_yes ? "(Y/n)" : "(y/N)", error);
    if (!answer) return std::unexpected(answer.error());
    // The answer is lower-cased, so "Y" and "YES" count, and an empty answer takes the default.
    const std::string a = unicode_lower(*answer);
    if (a.empty()) return default_yes;
    if (a == "y" || a == "yes") return true;
    if (a == "n" || a == "no") return false;
    error = "Invalid answer, try typing 'y' for yes or 'n' for no";
  }
}

}  // namespace ombrel_cli::term
