/*
 * Turns the JSON text or file of a JSON-valued option into one value, and turns an array of inline
 * review comments into the review endpoint's wire array. review_comments_body reads the value with
 * read_json_arg, checks that it is a non-empty array, and passes each element with its 1-based
 * position to wire_comment. wire_comment first rejects any unknown key, then reads body, path,
 * line and side in that order, so an error names the first bad field in that order. The side picks
 * whether the line goes under new_position or old_position, and the first refusal returns at once
 * with no partial array.
 */
#include "ombrel/pr/inline_comments.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/quoted_text.h"
#include "common/ascii_case.h"
#include "common/white_space.h"
#include "ombrel/api/request_input.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// The only keys a comment object may carry. Matching is exact and case-sensitive, so "Body" is
// refused as an unsupported field.
constexpr std::string_view kCommentKeys[] = {"body", "line", "path", "side"};

// Every refusal made in this file is an invalid-arguments error that carries the given text.
OmbrelCliError refuse(std::string text) { return OmbrelCliError::invalid_arguments(std::move(text)); }

bool is_comment_key(std::string_view key) {
  for (std::string_view allowed : kCommentKeys) {
    if (key == allowed) return true;
  }
  return false;
}

// The line of a comment: an integer from 1 to the largest signed 64-bit
// value, never a float (3.0 included) and never text.
std::optional<uint64_t> comment_line(const json& comment) {
  const auto it = comment.find("line");
  if (it == comment.end()) return std::nullopt;
  // kMax is the largest int64_t value. An unsigned JSON number one above it, 9223372036854775808,
  // is refused rather than accepted.
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // nlohmann::json stores non-negative integers as unsigned, so this branch handles them. Floats
  // such as 2.5 or 3.0 are neither unsigned nor integer, so they fall through to nullopt, as do
  // strings and null.
  if (it->is_number_unsigned()) {
    const auto n = it->get<uint64_t>();
    if (n >= 1 && n <= kMax) return n;
    return std::nullopt;
  }
  // A signed integer: a positive value passes, while zero and negatives such as -4 fall through to
  // nullopt.
  if (it->is_number_integer()) {
    const auto n = it->get<int64_t>();
    if (n >= 1) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

// Every key is checked before any field is read, so an object with both an unknown key and an
// empty body reports the key. Default nlohmann objects iterate in sorted key order, so among
// several unknown keys the alphabetically first one is named ("alpha" before "zeta").
CliResult<json> wire_comment(const json& comment, size_t index) {
  if (!comment.is_object()) {
    return std::unexpected(refuse(fmt::format("inline review comment {} must be a JSON object", index)));
  }
  for (const auto& [key, value] : comment.items()) {
    if (!is_comment_key(key)) {
      return std::unexpected(refuse(fmt::format(
          "inline review comment {} has unsupported field {}; expected body, path, line, and side", index,
          quoted_text(key))));
    }
  }
  auto body = review_comment_string(comment, "body", index);
  if (!body) return std::unexpected(body.error());
  auto path = review_comment_string(comment, "path", index);
  if (!path) return std::unexpected(path.error());
  const std::optional<uint64_t> line = comment_line(comment);
  if (!line) {
    return std::unexpected(refuse(fmt::format("inline review comment {} field line must be a positive integer", index)));
  }
  auto side = review_comment_string(comment, "side", index);
  if (!side) return std::unexpected(side.error());
  // Side is compared after uppercasing but is not trimmed. "right" gives new_position, "Left"
  // gives old_position, and " left" is refused.
  const std::string upper = common::ascii_uppercase(std::move(*side));
  const char* position_key = upper == "RIGHT" ? "new_position" : upper == "LEFT" ? "old_position" : nullptr;
  if (!position_key) {
    return std::unexpected(refuse(fmt::format("inline review comment {} field side must be LEFT or RIGHT", index)));
  }
  // The wire object keeps no line or side member, because the position key carries both. The line
  // is stored as uint64_t, so 10 dumps as an unsigned number.
  json wire = json::object();
  wire["body"] = std::move(*body);
  wire["path"] = std::move(*path);
  wire[position_key] = *line;
  return wire;
}

}  // namespace

// The two forms exclude each other. The file form goes through api::read_json_input. The text form
// is always parsed as JSON, so "-" given here is a JSON error and does not mean standard input.
CliResult<json> read_json_arg(const std::optional<std::string>& text, const std::optional<std::string>& file,
                              std::string_view name) {
  if (text && file) return std::unexpected(refuse(fmt::format("use either --{0} or --{0}-file, not both", name)));
  if (!text && !file) return std::unexpected(refuse(fmt::format("missing --{0} or --{0}-file", name)));
  if (file) return api::read_json_input(*file);
  auto value = parse_json(*text);
  if (!value) return std::unexpected(OmbrelCliError::json(std::move(value.error())));
  return std::move(*value);
}

CliResult<std::optional<json>> review_comments_body(const std::optional<std::string>& comments,
                                                    const std::optional<std::string>& comments_file) {
  // Giving neither option is not an error: the caller gets an empty optional and can leave
  // comments out. Any error from read_json_arg is passed through unchanged.
  if (!comments && !comments_file) return std::optional<json>();
  auto value = read_json_arg(comments, comments_file, "comments");
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(refuse("inline review comments must be a JSON array"));
  if (value->empty()) return std::unexpected(refuse("inline review comments must contain at least one comment"));
  json wire = json::array();
  size_t index = 0;
  for (const json& comment : *value) {
    // The index is pre-incremented so that messages number the first element 1.
    auto element = wire_comment(comment, ++index);
    if (!element) return std::unexpected(element.error());
    wire.push_back(std::move(*element));
  }
  return std::optional<json>(std::move(wire));
}

CliResult<std::string> review_comment_string(const json& comment, std::string_view key, size_t index) {
  const auto it = comment.find(key);
  // Blankness is checked with common::is_blank, but the original string is returned, so " keep
  // spaces " passes through untrimmed. wire_comment also reads side through this function, so a
  // missing side reports "must be a non-empty string" before any LEFT/RIGHT check.
  if (it == comment.end() || !it->is_string() || common::is_blank(it->get_ref<const std::string&>())) {
    return std::unexpected(
        refuse(fmt::format("inline review comment {} field {} must be a non-empty string", index, key)));
  }
  return it->get<std::string>();
}

}  // namespace ombrel_cli::ombrel
