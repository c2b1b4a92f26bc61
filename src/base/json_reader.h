// The one JSON reader of the client: text to a JSON value, errors as values.
//
// Accepts exactly one JSON value (RFC 8259) with JSON white space around it.
// What it keeps and how:
//   - numbers keep their kind: digits without fraction or exponent are an
//     unsigned integer (1), or a signed one when negative (-1); anything with
//     a fraction or exponent is a float (1.0, 1e2). An integer outside 64 bits
//     becomes a float, as does "-0" (so that its sign survives).
//   - a float beyond the range of a double is an error; one too small becomes
//     zero.
//   - a repeated key in an object keeps its last value.
//   - strings must be UTF-8; escapes are decoded, surrogate pairs joined.
//   - containers may nest at most kMaxJsonDepth levels deep; deeper input is
//     an error, found before it can exhaust the stack.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

inline constexpr size_t kMaxJsonDepth = 128;

// Why a JSON text could not be read, and where.
//
// The position is the 1-based line and the 1-based byte column of the byte
// that made the text invalid. When the text ends too early, it is the
// position of the last byte of the text (column 0 for an empty text or one
// that ends in a line feed).
struct JsonError {
  // A fixed English text such as "expected value", "trailing characters",
  // "EOF while parsing a string" or "recursion limit exceeded".
  std::string description;
  std::optional<size_t> line;
  std::optional<size_t> column;

  // "{description} at line {L} column {C}" when the position is known, else
  // the description alone.
  std::string message() const;

  // An error at byte `offset` of `text` (offset == size: the text ended).
  static JsonError at(std::string_view text, size_t offset, std::string description);

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// The value that `text` holds, or the first reason it is not JSON.
std::expected<nlohmann::json, JsonError> parse_json(std::string_view text);

}  // namespace ombrel_cli
