#include "output/json_output.h"

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli {

namespace {

// True when `value` nests deeper than `limit` containers; stops looking one
// level past the limit, so no value can exhaust the stack here.
bool deeper_than(const nlohmann::json& value, size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  for (const nlohmann::json& child : value) {
    if (deeper_than(child, limit - 1)) return true;
  }
  return false;
}

// The second byte of U+0080..U+009F in UTF-8 (the first is 0xC2).
bool is_c1_second_byte(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return c >= 0x80 && c <= 0x9F;
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A UTF-8 sequence is at most this long: a character cut by a piece's end
// is decided once this many bytes of it are known.
constexpr size_t kMaxSequence = 4;

// Escaped text gathered before it is written.
constexpr size_t kWritePiece = 64 * 1024;

// The text print_json writes for a string, escaped for a terminal when
// `terminal` is set.
CliResult<> write_json_text(std::string_view text, bool terminal) {
  return terminal ? write_stdout(json_text_for_terminal(text)) : write_stdout(text);
}

}  // namespace

JsonTextMemberWriter::JsonTextMemberWriter(std::string_view key) : terminal_(is_terminal(STDOUT_FILENO)) {
  gathered_.reserve(kWritePiece + 256);
  // The layout of json_pretty for an object of one string member.
  gathered_ = "{\n  ";
  append_json_string(gathered_, key);
  gathered_ += ": \"";
}

void JsonTextMemberWriter::escape(std::string_view text) { append_json_string_content(gathered_, text); }

bool JsonTextMemberWriter::write_gathered() {
  if (!failure_) {
    if (auto written = write_json_text(gathered_, terminal_); !written) failure_ = std::move(written.error());
  }
  gathered_.clear();
  return !failure_;
}

bool JsonTextMemberWriter::append(std::string_view piece) {
  if (failure_) return false;
  if (!held_.empty()) {
    // The held character goes on with the piece's continuation bytes; a
    // byte that starts a character ends it, and so does its longest length.
    size_t joined = 0;
    while (joined < piece.size() && held_.size() < kMaxSequence && is_continuation_byte(piece[joined])) {
      held_ += piece[joined++];
    }
    piece.remove_prefix(joined);
    if (piece.empty() && held_.size() < kMaxSequence) return true;
    escape(held_);
    held_.clear();
  }
  // Everything before the last byte that is not a continuation byte is
  // escaped now; a sequence starting there is held while the next piece
  // may still complete it.
  size_t start = piece.size();
  while (start > 0 && is_continuation_byte(piece[start - 1])) --start;
  size_t cut = piece.size();
  if (start > 0 && static_cast<unsigned char>(piece[start - 1]) >= 0x80 && piece.size() - (start - 1) < kMaxSequence) {
    cut = start - 1;
  }
  escape(piece.substr(0, cut));
  held_.assign(piece.substr(cut));
  return gathered_.size() < kWritePiece || write_gathered();
}

CliResult<> JsonTextMemberWriter::finish() {
  if (!failure_) {
    escape(held_);
    held_.clear();
    gathered_ += "\"\n}\n";
    write_gathered();
  }
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::string json_text_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && i + 1 < text.size() && is_c1_second_byte(text[i + 1])) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

// Writes the text `write` hands its sink to standard output, and then a
// line feed; on a terminal with C1 controls and DEL escaped.
template <class Write>
CliResult<> print_json_pieces(const Write& write) {
  // Written in pieces: a large answer never needs its whole text in memory.
  std::optional<OmbrelCliError> failure;
  // The writer cuts its pieces before a character start, so no escaped
  // character is ever split between two of them.
  const bool terminal = is_terminal(STDOUT_FILENO);
  JsonSink sink = [&failure, terminal](std::string_view piece) {
    auto written = write_json_text(piece, terminal);
    if (!written) failure = std::move(written.error());
    return written.has_value();
  };
  if (!write(sink) || !sink("\n")) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace

CliResult<> print_json(const nlohmann::json& value) {
  if (deeper_than(value, kMaxJsonDepth)) {
    return std::unexpected(OmbrelCliError::json(JsonError{"recursion limit exceeded", std::nullopt, std::nullopt}));
  }
  return print_json_pieces([&value](const JsonSink& sink) { return json_pretty_to(value, sink); });
}

CliResult<> print_json_text(std::string_view text, const JsonStringRewrite* rewrite) {
  // A text the reader accepted nests no deeper than kMaxJsonDepth.
  return print_json_pieces(
      [text, rewrite](const JsonSink& sink) { return json_text_pretty_to(text, sink, rewrite); });
}

}  // namespace ombrel_cli
