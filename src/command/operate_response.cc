/*
 * Turns the model's tagged answer into an OperateResult. extract_tag finds each element by plain
 * substring search, decodes character references in its body and trims it.
 * extract_operate_response asks for command, explanation and warning in that order, so an answer
 * with several faults reports the first in that order, and it passes the command through
 * rewrite_gh_commands. resolve uses parse_number and is_scalar_value to turn numeric references
 * into UTF-8.
 */
#include "command/operate_response.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"
#include "command/operate_rewrite.h"
#include "common/hex_digits.h"
#include "common/white_space.h"

namespace ombrel_cli::command::operate {
namespace {

// The digits of a numeric reference after "#" or "#x": an optional "+",
// then at least one digit of `base`; none on anything else or when the
// value leaves 32 bits.
std::optional<uint32_t> parse_number(std::string_view digits, uint32_t base) {
  // Only one leading "+" is removed; a lone "+" leaves nothing, which fails on the next line.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // uint64_t holds value * base + digit before the 32-bit check: at most (2^32 − 1) * 16 + 15, far
  // below 2^64.
  uint64_t value = 0;
  for (char c : digits) {
    // A digit's value as hex; in base 10 its letters are too large.
    const auto d = common::hex_digit_value(c);
    // Hex digits give 10 to 15, so base 10 must reject them: in "1a", d is 10, which is not below
    // 10.
    if (!d || *d >= base) return std::nullopt;
    value = value * base + *d;
    // Checked after every digit: "4294967295" passes, while "4294967296" (2^32) fails on its last
    // digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Unicode scalar values run up to U+10FFFF, leaving out the surrogates U+D800 to U+DFFF, which
// UTF-8 may not encode.
bool is_scalar_value(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// The text a reference name stands for; none for a name that is kept.
std::optional<std::string> resolve(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "amp") return "&";
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  std::optional<uint32_t> code =
      name.starts_with('x') ? parse_number(name.substr(1), 16) : parse_number(name, 10);
  if (!code || !is_scalar_value(*code)) return std::nullopt;
  std::string out;
  append_utf8(out, static_cast<char32_t>(*code));
  return out;
}

}  // namespace

std::string ExtractError::display() const { return "Failed to extract " + field + " from AI response: " + message; }

// Each "&" is tried once, and decoded output is never scanned again, so "&amp;lt;" gives "&lt;". A
// failed reference emits only the "&" and resumes one byte later, so in "&&amp;" the first "&"
// stays and the second decodes.
std::string decode_character_references(std::string_view text) {
  std::string out;
  // The output never exceeds the input, because each reference is at least as long as its UTF-8:
  // "&#65536;" is 8 bytes for 4.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    // The first ";" anywhere after the "&" ends the name, even across spaces: in "& b;" the name "
    // b" is tried and the "&" is kept.
    const size_t semi = text.find(';', amp + 1);
    std::optional<std::string> replacement;
    if (semi != std::string_view::npos) replacement = resolve(text.substr(amp + 1, semi - amp - 1));
    if (replacement) {
      out += *replacement;
      pos = semi + 1;
    } else {
      out += '&';
      pos = amp + 1;
    }
  }
  // This copies what follows the last handled "&", or the whole text when there was none.
  out.append(text.substr(pos));
  return out;
}

std::expected<std::optional<std::string>, ExtractError> extract_tag(std::string_view text, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  const size_t start = text.find(open);
  // An absent tag is no error here; the caller decides whether the element is required.
  if (start == std::string_view::npos) return std::optional<std::string>();
  const size_t body = start + open.size();
  // The search starts at body, so a "</tag>" before the opening tag is ignored.
  const size_t end = text.find(close, body);
  if (end == std::string_view::npos) {
    return std::unexpected(ExtractError{std::string(tag), "Missing " + close + " tag"});
  }
  // Decoding runs before trimming, so "&#32;x" loses its decoded space as well and gives "x".
  return std::optional<std::string>(std::string(common::trim(decode_character_references(text.substr(body, end - body)))));
}

std::expected<OperateResult, ExtractError> extract_operate_response(std::string_view answer) {
  auto command = extract_tag(answer, "command");
  if (!command) return std::unexpected(std::move(command.error()));
  // A missing command is reported before the explanation is looked at.
  if (!*command) return std::unexpected(ExtractError{"command", "Missing <command> tag"});
  // The rewrite sees the decoded, trimmed command, so the shell later runs "omb" wherever the
  // model wrote "gh" as a command name.
  std::string rewritten = rewrite_gh_commands(**command);

  auto explanation = extract_tag(answer, "explanation");
  if (!explanation) return std::unexpected(std::move(explanation.error()));
  if (!*explanation) return std::unexpected(ExtractError{"explanation", "Missing <explanation> tag"});

  auto warning = extract_tag(answer, "warning");
  if (!warning) return std::unexpected(std::move(warning.error()));
  // A warning that is present but trims to empty, such as "<warning> </warning>", is dropped.
  if (*warning && (*warning)->empty()) warning->reset();

  return OperateResult{std::move(rewritten), std::move(**explanation), std::move(*warning)};
}

}  // namespace ombrel_cli::command::operate
