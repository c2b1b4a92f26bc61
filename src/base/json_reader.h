// The one JSON reader of the client: text to a JSON value, or to an outline
// of one (where its values lie, for large answers of which little is used),
// errors as values.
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
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// parse_json for a text the caller gives up, whose memory is handed back to
// the system as the reader passes it: a large answer and its value, several
// times larger, are never both held whole.
std::expected<nlohmann::json, JsonError> parse_json_releasing(std::string text);

// What a reader keeps of a JSON value, for a large answer of which only a
// few members and elements are ever read: a plan of the value's shape. A
// kept value keeps its kind (an object stays an object, however little of
// it is kept); what the plan leaves out is as if the text did not hold it.
// Plans refer to each other, and to themselves, by pointer; they are
// static tables that outlive every reading.
//
//   // {"items": [{"id": 1, "body": "..."}, ...]}: the ids of the first 10
//   constexpr JsonKeep kKind{};   // a scalar, or an empty container
//   constexpr JsonKeepMember kItemMembers[] = {{"id", &kKind}};
//   constexpr JsonKeep kItem{.members = kItemMembers};
//   constexpr JsonKeep kItems{.elements = &kItem, .max_elements = 10};
//   constexpr JsonKeepMember kAnswerMembers[] = {{"items", &kItems}};
//   constexpr JsonKeep kAnswer{.members = kAnswerMembers};
struct JsonKeepMember;

struct JsonKeep {
  // The value whole, as parse_json reads it; nothing else is looked at.
  bool whole = false;
  // A scalar (null, boolean, number, string) is left out; only a container
  // is kept. Never the root, which is always kept.
  bool containers_only = false;
  // A container that ends up empty is left out. Never the root.
  bool drop_empty = false;
  // An object's members named here follow their plan; every other member
  // follows `other_members`, and is left out when that is null.
  std::span<const JsonKeepMember> members{};
  const JsonKeep* other_members = nullptr;
  // An array's first `max_elements` elements follow `elements` (none is
  // kept when it is null); with `count_rest` every later element is held
  // as null, so that the array keeps its length.
  const JsonKeep* elements = nullptr;
  size_t max_elements = SIZE_MAX;
  bool count_rest = false;
};

struct JsonKeepMember {
  std::string_view key;  // decoded
  const JsonKeep* keep;
};

// parse_json_releasing that builds only what `keep` names: the text is
// checked whole, with the same errors, and the value it gives is the one
// parse_json gives with everything the plan leaves out taken away (a
// repeated key still keeps its last value).
std::expected<nlohmann::json, JsonError> parse_json_kept(std::string text, const JsonKeep& keep);

// What kind of value an outline stands for.
enum class JsonKind : uint8_t { Null, Boolean, Number, String, Array, Object };

struct JsonOutlineMember;

// One value of a text as a place in it, nothing copied but object keys:
//
//   text:  {"done": false, "log": "a\nb", "more": {"x": [1]}}
//   read_json_outline(text, 1) -> Object [0, 50) with the members
//     "done" Boolean false [9, 14), "log" String escaped [23, 29),
//     "more" Object [39, 49) (its members not listed: beyond one level)
struct JsonOutline {
  JsonKind kind = JsonKind::Null;
  // The value's bytes [begin, end) in the text, quotes of a string included.
  size_t begin = 0;
  size_t end = 0;
  // A string holding at least one backslash escape, whose text is therefore
  // not its bytes (see decode_json_string).
  bool escaped = false;
  // A boolean's value.
  bool truth = false;
  // An object's members in text order, repeated keys included; listed for
  // the objects within the levels asked for, empty for all others.
  std::vector<JsonOutlineMember> members;

  // The bytes of a string between its quotes, as written.
  std::string_view raw_string(std::string_view text) const {
    return text.substr(begin + 1, end - begin - 2);
  }
};

struct JsonOutlineMember {
  std::string key;  // decoded
  JsonOutline value;
};

// Checks `text` exactly as parse_json does (the same errors, texts and
// positions) without building its value, and outlines it: the members of
// the root object, of the objects among them, and so on for `levels` levels
// of objects (0: none listed). Arrays are checked, their elements never
// listed.
std::expected<JsonOutline, JsonError> read_json_outline(std::string_view text, size_t levels);

// The members of an outlined object as parse_json keeps them: the last of
// each repeated key, in ascending byte order of the keys.
std::vector<const JsonOutlineMember*> json_outline_members(const JsonOutline& object);

// The member `key` of an outlined object as parse_json keeps it (the last
// one of that key), or nullptr.
const JsonOutline* json_outline_member(const JsonOutline& object, std::string_view key);

// Writes the text of a string whose bytes between the quotes (`raw`) come
// from a text that parse_json or read_json_outline accepted, escapes
// decoded, to `out`, and returns the end of what was written. The text is
// never longer than `raw`, so `out` may be `raw.data()` itself: a string is
// decoded in place.
char* decode_json_string(std::string_view raw, char* out);

// Decodes the text of such a string piece by piece, so that a text of many
// megabytes can be compared with another a piece at a time without a whole
// decoded copy:
//
//   JsonStringDecoder decoder(raw);
//   char piece[4096];
//   while (size_t n = decoder.decode_to(piece, sizeof piece)) ...
class JsonStringDecoder {
 public:
  explicit JsonStringDecoder(std::string_view raw) : next_(raw.data()), end_(raw.data() + raw.size()) {}

  // Writes the next bytes of the text to `out`, at most `room` of them:
  // fewer when the next character does not fit whole, none at the end.
  // `out` may be where the bytes not decoded yet lie (decoding in place).
  size_t decode_to(char* out, size_t room);

  // The bytes of the string not decoded yet; they begin a character.
  std::string_view rest() const { return std::string_view(next_, static_cast<size_t>(end_ - next_)); }

 private:
  const char* next_;
  const char* end_;
};

}  // namespace ombrel_cli
