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

}  // namespace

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
    auto written = terminal ? write_stdout(json_text_for_terminal(piece)) : write_stdout(piece);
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
