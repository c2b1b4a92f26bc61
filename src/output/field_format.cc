/*
 * Turns one JSON value into the single line the human renderer prints. compact_value summarises
 * any value by its kind and uses identity_value to find the member that names an object.
 * format_field_value_at first tries the key-dependent forms (relative times, status words) for
 * strings, and passes every non-string to compact_value. UUID texts skip truncation on both paths.
 */
#include "output/field_format.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/uuid.h"
#include "common/hex_digits.h"
#include "display/display_text.h"
#include "output/keys.h"
#include "output/relative_time.h"
#include "output/status_words.h"

namespace ombrel_cli {

const nlohmann::json* identity_value(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  // The list order is the preference. A null member is skipped, so {"login": null, "id": 3} is
  // named by its id.
  for (const char* key : {"fullName", "full_name", "login", "username", "name", "title", "number", "id"}) {
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

bool is_uuid_text(std::string_view text) {
  // Only one lower-case "urn:uuid:" prefix is removed, and it must come before any braces; braces
  // are then stripped from both ends in any number.
  if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
  while (!text.empty() && (text.front() == '{' || text.front() == '}')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '{' || text.back() == '}')) text.remove_suffix(1);
  // Exactly 32 characters means the unhyphenated form; any other length must match the hyphenated
  // pattern.
  if (text.size() == 32) return common::is_hex_text(text);
  return is_hyphenated_uuid_text(text);
}

std::string compact_value(const nlohmann::json& value, size_t max_width) {
  std::string text;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      text = "\u2014";
      break;
    case nlohmann::json::value_t::boolean:
      text = value.get<bool>() ? "yes" : "no";
      break;
    case nlohmann::json::value_t::string:
      text = sanitize_text(value.get_ref<const std::string&>());
      // The check runs on the sanitised text, and a match returns before truncate_text, so a UUID
      // keeps its full length even past max_width.
      if (is_uuid_text(text)) return text;
      break;
    case nlohmann::json::value_t::array:
      text = fmt::format("{} items", value.size());
      break;
    case nlohmann::json::value_t::object:
      // Recurses on the naming member, so its summary is truncated to the same width. If that
      // member is itself an object, its own identity is used in turn.
      if (const nlohmann::json* identity = identity_value(value)) return compact_value(*identity, max_width);
      text = fmt::format("{} fields", value.size());
      break;
    // Numbers go through json_compact, so the double 3.0 stays "3.0" rather than "3".
    default:  // numbers
      text = json_compact(value);
      break;
  }
  return truncate_text(text, max_width);
}

std::string format_field_value_at(std::string_view key, const nlohmann::json& value, size_t max_width,
                                  int64_t now) {
  if (!value.is_string()) return compact_value(value, max_width);
  std::string text = sanitize_text(value.get_ref<const std::string&>());
  // For a timestamp key, text that does not parse as a time is returned whole, with no truncation.
  if (is_timestamp_key(key)) return relative_timestamp_at(text, now).value_or(std::move(text));
  // Any other key still gets a relative time when its text parses as one; this is checked before
  // the status and UUID tests.
  if (std::optional<std::string> relative = relative_timestamp_at(text, now)) return *relative;
  // Decorated status text is returned without truncate_text, so a narrow width never cuts a status
  // word.
  if (is_status_key(key)) return decorated_status(text);
  if (is_uuid_text(text)) return text;
  return truncate_text(text, max_width);
}

}  // namespace ombrel_cli
