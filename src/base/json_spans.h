// Where the parts of a JSON text lie, for settings readers that must name
// the position of a problem or see what a parsed value no longer shows (a
// key given twice keeps only its last value in nlohmann::json).
//
//   text:  {"a": 1, "a": [2]}
//   json_object_members(text, 0) -> {"a", value [6, 7)}, {"a", value [14, 17)}
//
// Every function expects a text that parse_json has accepted; offsets are
// byte offsets into that text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// The bytes [begin, end) of one value.
struct JsonSpan {
  size_t begin = 0;
  size_t end = 0;
};

// One member of an object: its decoded key, where the key ends (one past
// its closing quote) and its value.
struct JsonMemberSpan {
  std::string key;
  size_t key_end = 0;
  JsonSpan value;
};

// The first byte at or after `pos` that is not JSON white space.
size_t json_skip_space(std::string_view text, size_t pos);

// The value that starts at `begin` (its first byte).
JsonSpan json_value_span(std::string_view text, size_t begin);

// The members of the object whose "{" is at `open`, in text order, repeated
// keys included.
std::vector<JsonMemberSpan> json_object_members(std::string_view text, size_t open);

// The elements of the array whose "[" is at `open`, in order.
std::vector<JsonSpan> json_array_elements(std::string_view text, size_t open);

// How a value that does not fit is named in a type error: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "array", "object".
std::string json_value_description(const nlohmann::json& value);

}  // namespace ombrel_cli
