#include "ombrel/ci/ci_logs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "common/white_space.h"
#include "display/display_text.h"
#include "ombrel/shared/json_lookup.h"
#include "output/human_output.h"
#include "output/json_output.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

constexpr const char* kIntervalVariable = "OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS";
constexpr std::chrono::milliseconds kDefaultInterval{1000};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFallbackKeys[] = {"logs", "text", "body"};

// An action log with the instant that orders it.
struct ActionLog {
  std::string_view name;
  std::string_view text;
  std::optional<Rfc3339Instant> first;
};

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
    if (it->valid && common::is_white_space(it->code_point)) return line.substr(0, it.offset());
  }
  return line;
}

// A log text, or where it lies still escaped.
struct LogText {
  std::string_view text;
  CiLogEscapedText escaped;
};

// The texts the components of one answer come from, as the answer keeps
// them (the last of repeated keys).
struct ComponentTexts {
  std::vector<ActionLog> action_logs;  // the string members of "actionLogs"
  std::optional<LogText> out;
  std::optional<LogText> err;
};

// Action logs in their order, then standard output, then standard error.
void list_components(ComponentTexts& texts, CiLogComponents& components) {
  for (ActionLog& log : texts.action_logs) log.first = first_ci_log_timestamp(log.text);
  std::stable_sort(texts.action_logs.begin(), texts.action_logs.end(), action_log_before);
  for (const ActionLog& log : texts.action_logs) {
    components.list.push_back({"action:" + std::string(log.name), log.text, false, {}});
  }
  if (texts.out) components.list.push_back({"stdout", texts.out->text, false, texts.out->escaped});
  if (texts.err) components.list.push_back({"stderr", texts.err->text, true, texts.err->escaped});
}

// How many bytes of `remembered` the text that `decoder` gives begins with,
// decoded a piece at a time on the stack (a piece that does not agree is
// dropped: the decoder is of no further use then).
size_t agreeing_prefix(JsonStringDecoder& decoder, const ChunkedText& remembered) {
  char piece[16384];
  size_t agreed = 0;
  while (agreed < remembered.size()) {
    const size_t n = decoder.decode_to(piece, std::min(sizeof piece, remembered.size() - agreed));
    if (n == 0 || !remembered.matches_at(agreed, std::string_view(piece, n))) break;
    agreed += n;
  }
  return agreed;
}

// The text of `escaped`, decoded where it lies.
std::string_view decode_in_place(const CiLogEscapedText& escaped) {
  const std::string_view raw(escaped.bytes, escaped.size);
  return std::string_view(escaped.bytes, static_cast<size_t>(decode_json_string(raw, escaped.bytes) - escaped.bytes));
}

bool is_stream_terminal(bool to_stderr) { return is_terminal(to_stderr ? STDERR_FILENO : STDOUT_FILENO); }

CliResult<> write_piece(std::string_view text, bool to_stderr, bool terminal) {
  std::string safe;
  if (terminal) {
    safe = ci_log_text_for_terminal(text);
    text = safe;
  }
  return to_stderr ? write_stderr(text) : write_stdout(text);
}

}  // namespace

void CiLogComponents::add_fallback(std::optional<std::string> text) {
  if (!text) return;
  fallback_ = std::make_unique<std::string>(std::move(*text));
  list.push_back({"logs", *fallback_, false, {}});
}

std::string CiLogComponents::release_text() && {
  list.clear();
  return answer_text_ ? std::move(*answer_text_) : std::string();
}

CiLogComponents ci_log_components(const json& answer) {
  ComponentTexts texts;
  if (answer.is_object()) {
    if (const auto actions = answer.find("actionLogs"); actions != answer.end() && actions->is_object()) {
      for (const auto& [name, text] : actions->items()) {
        if (text.is_string()) texts.action_logs.push_back({name, text.get_ref<const std::string&>(), {}});
      }
    }
    if (const auto out = answer.find("stdout"); out != answer.end() && out->is_string()) {
      texts.out = LogText{out->get_ref<const std::string&>(), {}};
    }
    if (const auto err = answer.find("stderr"); err != answer.end() && err->is_string()) {
      texts.err = LogText{err->get_ref<const std::string&>(), {}};
    }
  }
  CiLogComponents components;
  list_components(texts, components);
  if (components.list.empty()) components.add_fallback(find_string_key(answer, kFallbackKeys));
  return components;
}

std::expected<CiLogsAnswer, JsonError> CiLogsAnswer::read(std::string text) {
  // Two levels: the answer's members and those of "actionLogs".
  auto outline = read_json_outline(text, 2);
  if (!outline) return std::unexpected(std::move(outline.error()));
  bool done = false;
  if (outline->kind == JsonKind::Object) {
    const JsonOutline* member = json_outline_member(*outline, "done");
    done = member != nullptr && member->kind == JsonKind::Boolean && member->truth;
  }
  return CiLogsAnswer(std::make_unique<std::string>(std::move(text)), std::move(*outline), done);
}

std::expected<json, JsonError> CiLogsAnswer::value() const { return parse_json(*text_); }

std::string CiLogsAnswer::release_text() && { return std::move(*text_); }

CiLogComponents CiLogsAnswer::components() && {
  std::string& text = *text_;
  // Where a string member's bytes lie between its quotes.
  const auto escaped_at = [&text](const JsonOutline& value) -> CiLogEscapedText {
    return {text.data() + value.begin + 1, value.end - value.begin - 2};
  };
  // A string member's text, decoded where it lies when it holds escapes.
  const auto string_at = [&](const JsonOutline& value) -> std::string_view {
    return value.escaped ? decode_in_place(escaped_at(value)) : value.raw_string(text);
  };
  // Standard output and standard error stay escaped for ci_log_delta; action
  // logs are decoded at once, as their order depends on their first lines.
  const auto log_member = [&](std::string_view key) -> std::optional<LogText> {
    const JsonOutline* member = json_outline_member(outline_, key);
    if (member == nullptr || member->kind != JsonKind::String) return std::nullopt;
    if (!member->escaped) return LogText{member->raw_string(text), {}};
    return LogText{{}, escaped_at(*member)};
  };

  ComponentTexts texts;
  if (outline_.kind == JsonKind::Object) {
    const JsonOutline* actions = json_outline_member(outline_, "actionLogs");
    if (actions != nullptr && actions->kind == JsonKind::Object) {
      for (const JsonOutlineMember* action : json_outline_members(*actions)) {
        if (action->value.kind != JsonKind::String) continue;
        texts.action_logs.push_back({action->key, string_at(action->value), {}});
      }
    }
    texts.out = log_member("stdout");
    texts.err = log_member("stderr");
  }
  CiLogComponents components;
  list_components(texts, components);
  // Only when nothing was decoded: the text is still the answer's.
  if (components.list.empty()) {
    if (auto value = parse_json(text)) components.add_fallback(find_string_key(*value, kFallbackKeys));
  }
  components.answer_text_ = std::move(text_);
  return components;
}

std::optional<Rfc3339Instant> first_ci_log_timestamp(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = common::trim(text.substr(start, end - start));
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (!line.empty()) return parse_rfc3339(first_token(line));
    start = end + 1;
  }
  return std::nullopt;
}

size_t PrintedCiLogs::retained_bytes() const {
  size_t bytes = 0;
  for (const auto& entry : entries_) bytes += bytes_of(entry);
  return bytes;
}

struct PrintedCiLogs::Taken {
  // How the text stands against the entry, in the order of ci_log_delta's
  // table.
  enum class Against { New, Grown, Shorter, Other };
  Against against = Against::New;
  // Grown: the part after the entry; else the whole text.
  std::string_view text;
  Entries::iterator entry;
};

void PrintedCiLogs::give_way(const std::vector<Taken>& taken) {
  using Against = Taken::Against;
  // What an entry holds beyond the answer, and the text it is cut to when
  // it gives way (none: it is dropped).
  struct Beyond {
    Entries::iterator entry;
    size_t bytes = 0;
    std::optional<std::string_view> cut_to;
  };
  std::vector<Beyond> beyond;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.last_poll != polls_) beyond.push_back({it, bytes_of(*it), std::nullopt});
  }
  for (const Taken& component : taken) {
    if (component.against != Against::Shorter) continue;
    beyond.push_back({component.entry, component.entry->second.text.size() - component.text.size(), component.text});
  }
  std::stable_sort(beyond.begin(), beyond.end(),
                   [](const Beyond& a, const Beyond& b) { return a.entry->second.whole_poll > b.entry->second.whole_poll; });
  size_t kept = 0;
  for (const Beyond& part : beyond) {
    kept += part.bytes;
    if (kept <= largest_answer_) continue;
    if (!part.cut_to) {
      entries_.erase(part.entry);
      continue;
    }
    part.entry->second.text.assign(*part.cut_to);
    part.entry->second.whole_poll = polls_;
  }
}

std::vector<CiLogPiece> ci_log_delta(CiLogComponents& components, PrintedCiLogs& printed) {
  using Taken = PrintedCiLogs::Taken;
  using Against = Taken::Against;
  const uint64_t poll = ++printed.polls_;
  auto& entries = printed.entries_;
  // Every text is set against its entry first, and the entries are changed
  // only after they gave way: a log renamed, or cut short, at every poll then
  // never holds its new copy beside more than the old ones allowed.
  std::vector<Taken> taken;
  taken.reserve(components.list.size());
  size_t answer_bytes = 0;
  for (CiLogComponent& component : components.list) {
    Taken& it = taken.emplace_back();
    it.entry = entries.find(component.label);
    answer_bytes += component.label.size();
    if (it.entry != entries.end()) {
      it.entry->second.last_poll = poll;
      if (component.escaped.bytes != nullptr) {
        // Most polls only add to what was printed: compare that much as it
        // is decoded, and write out decoded only the rest.
        const ChunkedText& remembered = it.entry->second.text;
        JsonStringDecoder decoder(std::string_view(component.escaped.bytes, component.escaped.size));
        if (agreeing_prefix(decoder, remembered) == remembered.size()) {
          it.against = Against::Grown;
          it.text = std::string_view(component.escaped.bytes, decoder.decode_to(component.escaped.bytes, SIZE_MAX));
          answer_bytes += remembered.size() + it.text.size();
          continue;
        }
      }
    }
    if (component.escaped.bytes != nullptr) {
      component.content = decode_in_place(component.escaped);
      component.escaped = {};
    }
    it.text = component.content;
    answer_bytes += it.text.size();
    if (it.entry == entries.end()) continue;
    const ChunkedText& remembered = it.entry->second.text;
    if (remembered.is_prefix_of(it.text)) {
      it.against = Against::Grown;
      it.text.remove_prefix(remembered.size());
    } else {
      it.against = remembered.starts_with(it.text) ? Against::Shorter : Against::Other;
    }
  }
  printed.largest_answer_ = std::max(printed.largest_answer_, answer_bytes);
  printed.give_way(taken);

  std::vector<CiLogPiece> pieces;
  for (size_t i = 0; i < taken.size(); ++i) {
    const Taken& it = taken[i];
    switch (it.against) {
      case Against::New:
        entries.emplace(components.list[i].label, PrintedCiLogs::Entry{ChunkedText(it.text), poll, poll});
        break;
      case Against::Grown:
        it.entry->second.text.append(it.text);
        it.entry->second.whole_poll = poll;
        break;
      case Against::Other:
        it.entry->second.text.assign(it.text);
        it.entry->second.whole_poll = poll;
        break;
      case Against::Shorter:
        continue;
    }
    if (!it.text.empty()) pieces.push_back({it.text, components.list[i].to_stderr});
  }
  return pieces;
}

std::string ci_log_text_for_terminal(std::string_view text) { return visible_controls_keeping_colours(text); }

CliResult<> write_ci_log_piece(const CiLogPiece& piece) {
  return write_piece(piece.text, piece.to_stderr, is_stream_terminal(piece.to_stderr));
}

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

CliResult<> emit_ci_log_delta(CiLogComponents& components, PrintedCiLogs& printed) {
  for (const CiLogPiece& piece : ci_log_delta(components, printed)) {
    if (auto written = write_ci_log_piece(piece); !written) return written;
  }
  return {};
}

std::chrono::milliseconds ci_log_follow_interval() {
  const char* raw = std::getenv(kIntervalVariable);
  return ci_log_follow_interval_from(raw ? std::optional<std::string>(raw) : std::nullopt);
}

std::chrono::milliseconds ci_log_follow_interval_from(const std::optional<std::string>& raw) {
  if (!raw || check_utf8(*raw)) return kDefaultInterval;
  std::string_view digits = common::trim(*raw);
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
