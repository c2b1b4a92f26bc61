// Reading the tagged answer of `ask`: the proposed command between
// <command> tags, what it does between <explanation> tags and, for
// destructive commands only, a caution between <warning> tags. Text
// outside the elements is ignored.
//
// Pure functions of the answer's bytes, so that any answer can be tested
// and fuzzed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli::command::operate {

// A failure to read the answer: the element that failed ("command",
// "explanation" or "warning") and why.
struct ExtractError {
  std::string field;
  std::string message;

  // "Failed to extract {field} from AI response: {message}".
  std::string display() const;
  friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

// The answer as read, fields in this order.
struct OperateResult {
  std::string command;  // after rewrite_gh_commands
  std::string explanation;
  std::optional<std::string> warning;  // an empty warning is none

  friend bool operator==(const OperateResult&, const OperateResult&) = default;
};

// One element: the first "<tag>" anywhere, then the first "</tag>" after
// it. None when the opening tag is absent; an ExtractError "Missing </tag>
// tag" when it is not closed. The text between is decoded
// (decode_character_references) and trimmed of white space.
std::expected<std::optional<std::string>, ExtractError> extract_tag(std::string_view text, std::string_view tag);

// Decodes, left to right, the references "&lt;", "&gt;", "&quot;",
// "&apos;", "&amp;", "&#x{hex};" (lower-case x) and "&#{decimal};", each
// number with an optional "+". A code that is no Unicode scalar value, a
// number that does not parse or overflows 32 bits, any other name, or an
// "&" without a ";" after it leaves the "&" as it is; scanning goes on with
// the next character.
std::string decode_character_references(std::string_view text);

// The command (rewritten), the explanation and the warning. Errors:
// "Missing <command> tag", "Missing <explanation> tag", and the unclosed
// element of extract_tag.
std::expected<OperateResult, ExtractError> extract_operate_response(std::string_view answer);

}  // namespace ombrel_cli::command::operate
