// The one JSON writer of the client: exact bytes for every JSON value.
//
// Objects are written in the order the value keeps their members, which for
// the default json type is ascending byte order of the keys. Strings escape
// only what JSON requires: the quote, the backslash and U+0000..U+001F
// (\b \f \n \r \t by name, the rest as \u00xx in lower-case hex); DEL, '/'
// and all other characters are written as they are, and bytes that are not
// UTF-8 are written as U+FFFD. Numbers:
//   integers          decimal: 42, -7, 18446744073709551615
//   floats            the shortest digits that read back to the same value,
//                     plain when the decimal exponent is -5..15 (always with
//                     a fraction: 3.0, 0.00001, 1000000000000000.0), else
//                     d.ddde±x without "+" or padding (1e16, 1.5e-7)
//   NaN and infinity  null (JSON has no text for them)
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// Two spaces of indentation per level, one member or element per line,
// ": " after keys, "[]" and "{}" for empty containers, no final line feed:
//   {
//     "a": [
//       1
//     ],
//     "b": {}
//   }
std::string json_pretty(const nlohmann::json& value);

// Receives the text of a value piece by piece; returns false to report that
// it could not take it.
using JsonSink = std::function<bool(std::string_view)>;

// The text of json_pretty, handed to `sink` in pieces of about 64 KiB so
// that a large value never needs its whole text in memory. Returns false
// when the sink failed (the pieces after the failure are dropped).
bool json_pretty_to(const nlohmann::json& value, const JsonSink& sink);

// Which strings json_text_pretty_to rewrites before writing them: those
// held by an object member whose key `applies` accepts, the elements of an
// array (and of arrays in it) counting as held by the array's member.
struct JsonStringRewrite {
  bool (*applies)(std::string_view key);
  void (*rewrite)(std::string& text);
};

// The text json_pretty_to gives for the value of `text` (a text that
// parse_json accepts) with the strings `rewrite` picks rewritten, written
// from the text itself without building the value: members sorted and the
// last of a repeated key kept, strings decoded and escaped again, numbers
// read and written as the value would keep them. Only the text, the member
// list of the objects being written and one piece are held, where the value
// of a large answer takes several times its text. Returns false when the
// sink failed.
bool json_text_pretty_to(std::string_view text, const JsonSink& sink, const JsonStringRewrite* rewrite = nullptr);

// No white space at all: {"a":[1],"b":{}}
std::string json_compact(const nlohmann::json& value);

// Appends `text` as a JSON string literal (quotes included), escaped as above.
void append_json_string(std::string& out, std::string_view text);
// The number of bytes append_json_string appends for `text`, so that a
// large document can be given its exact room before it is written.
size_t json_string_size(std::string_view text);

// Appends the escaped characters of `text` without the quotes. A text cut
// at json_piece_end gives, piece after piece, the bytes of the whole.
void append_json_string_content(std::string& out, std::string_view text);
// The length of the first piece of `text` (all of it when it is no longer
// than `limit`): at most `limit` bytes, ending where no character and no
// invalid sequence is cut, unless no such place exists within `limit`.
size_t json_piece_end(std::string_view text, size_t limit);

// Appends a float in the layout above ("null" for NaN and infinity).
void append_json_float(std::string& out, double value);

}  // namespace ombrel_cli
