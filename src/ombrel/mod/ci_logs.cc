/*
 * Turns a CI log answer into printable pieces. ci_log_components picks labelled texts: action logs
 * ordered by their first timestamp, then stdout, then stderr, or else a fallback string.
 * emit_ci_logs prints every piece once. emit_ci_log_delta, used while following, compares each
 * component with the text already remembered in PrintedCiLogs and prints only what is new.
 * Terminal output keeps colour sequences but makes other control characters visible, and
 * ci_log_follow_interval reads the poll interval from the environment.
 */
#include "ombrel/mod/ci_logs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/unicode_space.h"
#include "base/utf8.h"
#include "ombrel/mod/json_lookup.h"
#include "output/display_text.h"
#include "output/human_output.h"
#include "output/json_output.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// Parsed by ci_log_follow_interval_from; any unusable value falls back to the default.
constexpr const char* kIntervalVariable = "OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS";
constexpr std::chrono::milliseconds kDefaultInterval{1000};
// Skipped before the first token of a line, so a log starting with a byte order mark can still
// yield a timestamp.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFallbackKeys[] = {"logs", "text", "body"};

// An action log with the instant that orders it.
struct ActionLog {
  // Both views point into the answer JSON and stay valid only while it lives.
  std::string_view name;
  std::string_view text;
  std::optional<Rfc3339Instant> first;
};

// Logs with a timestamp come before those without. Among timestamped logs the earlier instant
// wins, comparing seconds and then nanos. Equal or missing instants fall back to name order.
bool action_log_before(const ActionLog& a, const ActionLog& b) {
  if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
  if (a.first && *a.first != *b.first) {
    return std::tie(a.first->seconds, a.first->nanos) < std::tie(b.first->seconds, b.first->nanos);
  }
  return a.name < b.name;
}

// The first token of `line`: everything before its first white space.
std::string_view first_token(std::string_view line) {
  const Utf8Chars chars(line);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    if (it->valid && is_white_space(it->code_point)) return line.substr(0, it.offset());
  }
  return line;
}

// Length of the colour sequence at `pos` (ESC "[" parameters "m"), or 0.
size_t colour_sequence_at(std::string_view text, size_t pos) {
  // Needs ESC, "[" and at least one more byte. Only digits, ';' and ':' may precede the final 'm',
  // so "\x1b[31m" gives 5. Anything else gives 0, leaving the ESC to visible_controls.
  if (pos + 2 >= text.size() || text[pos] != '\x1b' || text[pos + 1] != '[') return 0;
  for (size_t i = pos + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') return i + 1 - pos;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
  }
  return 0;
}

// Makes room for `more` bytes with a growth of an eighth: a followed log
// grows by small pieces, and doubling a copy of a large log would take as
// much memory again.
void grow_for(std::string& text, size_t more) {
  const size_t needed = text.size() + more;
  if (needed <= text.capacity()) return;
  // E.g. size 800 at full capacity with 10 more bytes reserves max(810, 900) = 900.
  text.reserve(std::max(needed, text.size() + text.size() / 8));
}

bool is_stream_terminal(bool to_stderr) { return is_terminal(to_stderr ? STDERR_FILENO : STDOUT_FILENO); }

// On a terminal the text is filtered first; a failure to write to standard output is returned.
CliResult<> write_piece(std::string_view text, bool to_stderr, bool terminal) {
  std::string safe;
  if (terminal) {
    safe = ci_log_text_for_terminal(text);
    text = safe;
  }
  if (!to_stderr) return write_stdout(text);
  // Standard error is where failures are reported; a failure to write there
  // has nowhere to go and does not end the command.
  (void)!std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
  return {};
}

}  // namespace

// Action log keys become "action:NAME", non-string values are skipped, and only the stderr
// component is marked for standard error.
CiLogComponents ci_log_components(const json& answer) {
  CiLogComponents components;
  if (answer.is_object()) {
    if (const auto actions = answer.find("actionLogs"); actions != answer.end() && actions->is_object()) {
      std::vector<ActionLog> logs;
      for (const auto& [name, text] : actions->items()) {
        if (!text.is_string()) continue;
        const auto& content = text.get_ref<const std::string&>();
        logs.push_back({name, content, first_ci_log_timestamp(content)});
      }
      std::stable_sort(logs.begin(), logs.end(), action_log_before);
      for (const ActionLog& log : logs) {
        components.list.push_back({"action:" + std::string(log.name), log.text, false});
      }
    }
    if (const auto out = answer.find("stdout"); out != answer.end() && out->is_string()) {
      components.list.push_back({"stdout", out->get_ref<const std::string&>(), false});
    }
    if (const auto err = answer.find("stderr"); err != answer.end() && err->is_string()) {
      components.list.push_back({"stderr", err->get_ref<const std::string&>(), true});
    }
  }
  // The fallback is tried only when no structured component was found, including when the answer
  // is not an object.
  if (components.list.empty()) {
    if (auto text = find_string_key(answer, kFallbackKeys)) {
      // The entry pushed next refers to *fallback_; the heap allocation keeps that text in place
      // when `components` is moved out.
      components.fallback_ = std::make_unique<std::string>(std::move(*text));
      components.list.push_back({"logs", *components.fallback_, false});
    }
  }
  return components;
}

// Only the first non-blank line is tried, after trimming and removing byte order marks; a first
// token that fails to parse gives nullopt without looking further. Empty text ends the loop after
// one empty line.
std::optional<Rfc3339Instant> first_ci_log_timestamp(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (!line.empty()) return parse_rfc3339(first_token(line));
    start = end + 1;
  }
  return std::nullopt;
}

// Keyed by label. First sight prints and remembers the whole text. A text that extends the
// remembered one prints only the suffix ("ab" then "abc" prints "c"). A text that is a prefix of
// it prints nothing. Any other text is printed whole and replaces the remembered one.
std::vector<CiLogPiece> ci_log_delta(const CiLogComponents& components, PrintedCiLogs& printed) {
  std::vector<CiLogPiece> pieces;
  for (const CiLogComponent& component : components.list) {
    const std::string_view text = component.content;
    auto entry = printed.find(component.label);
    std::string_view fresh = text;
    if (entry == printed.end()) {
      printed.emplace(component.label, std::string(text));
    } else {
      std::string& remembered = entry->second;
      if (text.starts_with(remembered)) {
        fresh = text.substr(remembered.size());
        grow_for(remembered, fresh.size());
        remembered.append(fresh);
      } else if (std::string_view(remembered).starts_with(text)) {
        fresh = {};
      } else {
        remembered.assign(text);
      }
    }
    if (!fresh.empty()) pieces.push_back({fresh, component.to_stderr});
  }
  return pieces;
}

// Well-formed colour sequences are copied unchanged, and everything between them passes through
// visible_controls, including an ESC that starts no valid sequence.
std::string ci_log_text_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t plain_start = 0;
  size_t pos = 0;
  while ((pos = text.find('\x1b', pos)) != std::string_view::npos) {
    const size_t length = colour_sequence_at(text, pos);
    if (length == 0) {
      ++pos;
      continue;
    }
    out += visible_controls(text.substr(plain_start, pos - plain_start));
    out.append(text.substr(pos, length));
    pos += length;
    plain_start = pos;
  }
  out += visible_controls(text.substr(plain_start));
  return out;
}

// Each piece checks whether its own stream, standard output or standard error, is a terminal.
CliResult<> write_ci_log_piece(const CiLogPiece& piece) {
  return write_piece(piece.text, piece.to_stderr, is_stream_terminal(piece.to_stderr));
}

// JSON mode prints the answer whole. With no components the answer gets human output, and empty
// components are skipped.
CliResult<> emit_ci_logs(const json& answer, bool as_json) {
  if (as_json) return print_json(answer);
  const CiLogComponents components = ci_log_components(answer);
  if (components.list.empty()) return print_human_with_root_title(answer);
  for (const CiLogComponent& component : components.list) {
    if (component.content.empty()) continue;
    if (auto written = write_ci_log_piece({component.content, component.to_stderr}); !written) return written;
  }
  return {};
}

CliResult<> emit_ci_log_delta(const json& answer, PrintedCiLogs& printed) {
  const CiLogComponents components = ci_log_components(answer);
  for (const CiLogPiece& piece : ci_log_delta(components, printed)) {
    if (auto written = write_ci_log_piece(piece); !written) return written;
  }
  return {};
}

std::chrono::milliseconds ci_log_follow_interval() {
  const char* raw = std::getenv(kIntervalVariable);
  return ci_log_follow_interval_from(raw ? std::optional<std::string>(raw) : std::nullopt);
}

// A missing value, invalid UTF-8, empty or non-digit text, a sign other than one leading '+', and
// zero all give 1000 ms. E.g. " +250 " gives 250 ms and "-5" gives the default. Values above the
// millisecond rep's maximum clamp to milliseconds::max().
std::chrono::milliseconds ci_log_follow_interval_from(const std::optional<std::string>& raw) {
  if (!raw || check_utf8(*raw)) return kDefaultInterval;
  std::string_view digits = trim(*raw);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultInterval;
  }
  uint64_t millis = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), millis);
  if (error != std::errc() || end != digits.data() + digits.size() || millis == 0) return kDefaultInterval;
  using Rep = std::chrono::milliseconds::rep;
  if (millis > static_cast<uint64_t>(std::numeric_limits<Rep>::max())) return std::chrono::milliseconds::max();
  return std::chrono::milliseconds(static_cast<Rep>(millis));
}

}  // namespace ombrel_cli::ombrel
