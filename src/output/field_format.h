// One-line texts for JSON values: the summary of any value and the display
// text of one field, as the human renderer shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// The member that names an object: the first of "fullName", "full_name",
// "login", "username", "name", "title", "number", "id" that is present and
// not null; nullptr when none is.
const nlohmann::json* identity_value(const nlohmann::json& object);

// True for a UUID text: after one leading "urn:uuid:" and every "{" and "}"
// at both ends are removed, 32 hex digits (either case), plain or in the
// hyphenated groups 8-4-4-4-12.
bool is_uuid_text(std::string_view text);

// The one-line summary of any value, at most `max_width` columns:
//   null "—", booleans "yes"/"no", numbers as JSON writes them, strings by
//   sanitize_text (a UUID whole, never shortened), arrays "{n} items",
//   objects their identity_value's summary or "{n} fields".
std::string compact_value(const nlohmann::json& value, size_t max_width);

// The display text of the member `key` holding `value`, with relative times
// measured from `now` (seconds since the Unix epoch):
//   - not a string: compact_value;
//   - a timestamp key: the relative time, or the text whole when it has none;
//   - any RFC 3339 text: its relative time;
//   - a status key: the status words with their marker ("🟢 Open");
//   - a UUID: whole;
//   - else the sanitised text shortened to `max_width`.
std::string format_field_value_at(std::string_view key, const nlohmann::json& value, size_t max_width,
                                  int64_t now);

}  // namespace ombrel_cli
