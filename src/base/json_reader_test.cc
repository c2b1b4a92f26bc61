#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

TEST(JsonReader, ReadsValuesAndWritesThemBack) {
  // Input, then its compact form as written back.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"[1, -1, 1.0, 1e2, -0, 0, 1E-2]", "[1,-1,1.0,100.0,-0.0,0,0.01]"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      {R"({"b": 1, "a": {"c": []}, "b": 2})", R"({"a":{"c":[]},"b":2})"},
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")",
       "\"\\\"\\\\/\\b\\f\\n\\r\\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"{}", "{}"},
      {"[[], {}]", "[[],{}]"},
  };
  for (const auto& [text, want] : cases) {
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << text << ": " << value.error().message();
    EXPECT_EQ(json_compact(*value), want) << text;
  }
}

TEST(JsonReader, KeepsTheThreeNumberKindsApart) {
  EXPECT_TRUE(parse_json("1")->is_number_unsigned());
  EXPECT_TRUE(parse_json("-1")->is_number_integer());
  EXPECT_FALSE(parse_json("-1")->is_number_unsigned());
  EXPECT_TRUE(parse_json("1.0")->is_number_float());
  const json negative_zero = *parse_json("-0");
  ASSERT_TRUE(negative_zero.is_number_float());
  EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
}

struct ErrorCase {
  std::string text;
  std::string message;
};

TEST(JsonReader, ReportsWhatAndWhere) {
  const std::vector<ErrorCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\xE2\x82", "EOF while parsing a string at line 1 column 5"},
      {"[x]", "expected value at line 1 column 2"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[\n  1,\n  @\n]", "expected value at line 3 column 3"},
  };
  for (const ErrorCase& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message(), c.message) << c.text;
    // The outline finds the same error, whatever it keeps.
    for (size_t levels : {0, 5}) {
      const auto outline = read_json_outline(c.text, levels);
      ASSERT_FALSE(outline) << c.text;
      EXPECT_EQ(outline.error().message(), c.message) << c.text;
    }
  }
}

// Strings are read 64 bytes at a time: a long string hides its problems at
// every place of a block, and past its last whole block.
TEST(JsonReader, FindsTheSameErrorsDeepInLongStrings) {
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"\\n\\x", "invalid escape"},
      {"\\u12G4", "invalid escape"},
      {"\\udc00", "lone trailing surrogate in hex escape"},
      {"\\ud800\\n", "unexpected end of hex escape"},
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\n", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\x7F\xFF", "invalid unicode code point"},
      {"\xC3\xA9\xE2\x28\xA1", "invalid unicode code point"},
  };
  for (size_t before = 55; before < 140; ++before) {
    const std::string plain(before, 'a');
    for (const auto& [fault, description] : faults) {
      const std::string text = "[\n\"" + plain + fault + std::string(80, 'b') + "\"]";
      const auto value = parse_json(text);
      ASSERT_FALSE(value) << before << " " << fault;
      EXPECT_EQ(value.error().description, description) << before << " " << fault;
      const auto outline = read_json_outline(text, 1);
      ASSERT_FALSE(outline);
      EXPECT_EQ(outline.error(), value.error()) << before << " " << fault;
    }
    // Cut off inside the string, inside an escape, or inside a character at
    // the very end.
    for (const std::string tail : {"", "\\", "\\u00", "\xE2\x82"}) {
      const std::string text = "\"" + plain + tail;
      const auto value = parse_json(text);
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().description, "EOF while parsing a string") << before;
      EXPECT_EQ(value.error().column, text.size()) << before;
      EXPECT_EQ(read_json_outline(text, 0).error(), value.error()) << before;
    }
  }
}

// Every kind of escape and character at every place of a block, decoded by
// the reader and in place within the text itself.
TEST(JsonReader, DecodesEscapesAtEveryPlaceOfABlock) {
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"\\n", "\n"}, {"\\\\", "\\"}, {"\\\"", "\""}, {"\\/", "/"}, {"\\b\\f\\r\\t", "\b\f\r\t"},
      {"\\u00e9", "\xC3\xA9"}, {"\\u20AC", "\xE2\x82\xAC"}, {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\u0000", std::string(1, '\0')}, {"\xC3\xA9", "\xC3\xA9"}, {"\x7F", "\x7F"},
  };
  for (size_t before = 0; before < 140; ++before) {
    for (const auto& [written, meant] : pieces) {
      std::string raw(before, 'x');
      std::string want(before, 'x');
      for (int i = 0; i < 3; ++i) {
        raw += written + "yz";
        want += meant + "yz";
      }
      raw += std::string(before % 70, 'w');
      want += std::string(before % 70, 'w');
      std::string text = "{\"k\": \"" + raw + "\"}";

      const auto value = parse_json(text);
      ASSERT_TRUE(value) << value.error().message();
      EXPECT_EQ(value->at("k"), want) << before << " " << written;

      const auto outline = read_json_outline(text, 1);
      ASSERT_TRUE(outline);
      const JsonOutline* k = json_outline_member(*outline, "k");
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->raw_string(text), raw);
      EXPECT_EQ(k->escaped, written.starts_with("\\"));
      char* begin = text.data() + k->begin + 1;
      // The source is the text itself: decoded where it lies.
      const char* end = decode_json_string(k->raw_string(text), begin);
      const std::string_view decoded(begin, static_cast<size_t>(end - begin));
      EXPECT_EQ(decoded, want) << before << " " << written;
    }
  }
}

// Piece by piece, into room of any size, the pieces add up to the text and
// none splits a character.
TEST(JsonStringDecoder, GivesTheTextInPiecesOfTheRoomGiven) {
  std::string raw;
  for (int i = 0; i < 300; ++i) raw += "ab\\n\\u00e9\\ud83d\\ude00\\\"" + std::string(i % 90, 'x');
  const std::string text = parse_json("\"" + raw + "\"")->get<std::string>();
  for (size_t room : {1, 2, 3, 5, 64, 67, 68, 69, 100, 4096, 1 << 20}) {
    JsonStringDecoder decoder(raw);
    std::string pieces;
    std::string piece(room, '\0');
    while (const size_t n = decoder.decode_to(piece.data(), room)) {
      ASSERT_LE(n, room);
      const std::string_view got(piece.data(), n);
      EXPECT_FALSE(check_utf8(got)) << room;
      pieces += got;
    }
    if (room < 4) {
      // A character longer than the room never fits: it stops there (at
      // the two-byte one, or at the four-byte one).
      EXPECT_EQ(pieces, room < 2 ? "ab\n" : "ab\n\xC3\xA9");
      EXPECT_TRUE(decoder.rest().starts_with(room < 2 ? "\\u00e9" : "\\ud83d")) << room;
      continue;
    }
    EXPECT_TRUE(decoder.rest().empty());
    EXPECT_EQ(pieces, text) << room;
  }
  // The rest decoded in place behind what was already read.
  std::string in_place = raw;
  JsonStringDecoder decoder(in_place);
  char head[100];
  const size_t first = decoder.decode_to(head, sizeof head);
  const size_t rest = decoder.decode_to(in_place.data(), in_place.size());
  EXPECT_EQ(std::string(head, first) + std::string(in_place.data(), rest), text);
}

// Positions are counted while reading; they must be where JsonError::at
// finds them in the whole text, at every place a text can end too early.
TEST(JsonReader, CountsLinesAsItReads) {
  const std::string text = "{\r\n  \"a\": [1, 2.5,\n\n   \"x\\ny\"],\n\t\"b\": {\"c\": null}\n}\n";
  // Every cut before the closing brace.
  for (size_t cut = 0; cut + 2 < text.size(); ++cut) {
    const std::string part = text.substr(0, cut);
    const auto value = parse_json(part);
    ASSERT_FALSE(value) << cut;
    EXPECT_EQ(value.error(), JsonError::at(part, part.size(), value.error().description)) << cut;
  }
  EXPECT_EQ(parse_json("[1,\n 2,\n\n  x]").error().message(), "expected value at line 4 column 3");
  EXPECT_EQ(parse_json("{}\r\n \n").value(), json::object());
}

// Giving the text up changes nothing but where its memory goes: a text of
// several megabytes reads to the same value, or fails at the same place
// after its first megabytes were handed back.
TEST(JsonReader, ReadsATextItGivesUpAsItReadsOthers) {
  std::string text = "{\"items\": [\n";
  for (int i = 0; i < 40'000; ++i) {
    text += "  {\"n\": " + std::to_string(i) + ", \"url\": \"https://example.test/pull/" + std::to_string(i) +
            "\", \"t\": \"caf\\u00e9 \\\"" + std::string(i % 40, 'x') + "\\\"\"},\n";
  }
  text += "  null\n]}";
  ASSERT_GT(text.size(), size_t{3} << 20);
  const auto value = parse_json(text);
  ASSERT_TRUE(value) << value.error().message();
  const auto released = parse_json_releasing(text);
  ASSERT_TRUE(released) << released.error().message();
  EXPECT_EQ(*released, *value);

  std::string broken = text;
  const size_t comma = broken.size() - 9;
  broken.insert(comma - 1, "\n,");
  const auto error = parse_json(broken).error();
  EXPECT_EQ(error, JsonError::at(broken, comma, "expected value"));
  EXPECT_EQ(error.message(), "expected value at line 40002 column 1");
  EXPECT_EQ(parse_json_releasing(broken).error(), error);
}

// Plans for the kept-value tests: a scalar or an empty container, a whole
// value, the ids of the first two items, and a search that keeps only the
// containers leading to a "flag" and the flags' values.
constexpr JsonKeep kKeepKind{};
constexpr JsonKeep kKeepWhole{.whole = true};
constexpr JsonKeepMember kKeepItemMembers[] = {{"id", &kKeepKind}, {"tags", &kKeepWhole}};
constexpr JsonKeep kKeepItem{.members = kKeepItemMembers};
constexpr JsonKeep kKeepItems{.elements = &kKeepItem, .max_elements = 2};
constexpr JsonKeep kKeepCountedItems{.elements = &kKeepItem, .max_elements = 2, .count_rest = true};
constexpr JsonKeepMember kKeepAnswerMembers[] = {{"items", &kKeepItems}, {"counted", &kKeepCountedItems}};
constexpr JsonKeep kKeepAnswer{.members = kKeepAnswerMembers};
extern const JsonKeep kKeepFlag;
constexpr JsonKeepMember kKeepFlagMembers[] = {{"flag", &kKeepFlag}};
constexpr JsonKeep kKeepSearch{.containers_only = true,
                               .drop_empty = true,
                               .members = kKeepFlagMembers,
                               .other_members = &kKeepSearch,
                               .elements = &kKeepSearch};
// A flag's own value: its scalars too, and the search goes on inside it.
constexpr JsonKeep kKeepFlag{
    .drop_empty = true, .members = kKeepFlagMembers, .other_members = &kKeepSearch, .elements = &kKeepSearch};

TEST(JsonKept, BuildsOnlyWhatThePlanNames) {
  struct Case {
    const char* text;
    const JsonKeep* keep;
    const char* kept;
  };
  const Case cases[] = {
      {R"({"items": [{"id": 1, "body": "long"}, {"id": "b", "tags": [1, {"x": 2}]}, {"id": 3}], "rest": 4})",
       &kKeepAnswer, R"({"items": [{"id": 1}, {"id": "b", "tags": [1, {"x": 2}]}]})"},
      // A member named in the plan keeps its kind, not its contents.
      {R"({"items": [{"id": {"deep": 1}}, {"id": [1, 2]}, "text", 5]})", &kKeepAnswer,
       R"({"items": [{"id": {}}, {"id": []}]})"},
      {R"({"counted": [{"id": 1}, {"id": 2}, {"id": 3}, [4]]})", &kKeepAnswer,
       R"({"counted": [{"id": 1}, {"id": 2}, null, null]})"},
      // A value of another kind than the plan expects keeps only its kind.
      {R"({"items": {"id": 1}, "counted": "text"})", &kKeepAnswer, R"({"items": {}, "counted": "text"})"},
      {R"([1, {"items": []}])", &kKeepAnswer, "[]"},
      {R"("root")", &kKeepSearch, R"("root")"},
      // Only the way to each flag is kept; a container left empty goes.
      {R"({"a": {"b": [1, {"flag": false}, {}], "c": "x"}, "d": [[]], "flag": {"flag": 2}})", &kKeepSearch,
       R"({"a": {"b": [{"flag": false}]}, "flag": {"flag": 2}})"},
      // The last of a repeated key is kept, also when the plan leaves it out.
      {R"({"a": {"flag": 1}, "a": "scalar", "b": {"flag": 1}, "b": {"flag": 2}})", &kKeepSearch,
       R"({"b": {"flag": 2}})"},
      // A key with an escape is matched by its text.
      {R"({"\u0069tems": [{"\u0069d": 7}]})", &kKeepAnswer, R"({"items": [{"id": 7}]})"},
  };
  for (const Case& c : cases) {
    const auto kept = parse_json_kept(c.text, *c.keep);
    ASSERT_TRUE(kept) << c.text << ": " << kept.error().message();
    EXPECT_EQ(*kept, json::parse(c.kept)) << c.text;
  }
}

TEST(JsonKept, ChecksTheWholeTextAsTheReaderDoes) {
  // Errors inside what the plan leaves out, at the places parse_json names.
  for (const char* text : {R"({"rest": [1, 2,]})", R"({"items": [{"id": 1}, {"id": 2}, {"body": "\x"}]})",
                           "{\"items\": []} x", "[1e999]", "{\"items\": [{\"body\": \"\xff\"}]}"}) {
    const auto kept = parse_json_kept(text, kKeepAnswer);
    ASSERT_FALSE(kept) << text;
    EXPECT_EQ(kept.error(), parse_json(text).error()) << text;
  }
  std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(parse_json_kept(deep, kKeepWhole).error(), parse_json(deep).error());
  deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  const auto whole = parse_json_kept(deep, kKeepWhole);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, *parse_json(deep));
}

TEST(JsonOutline, SaysWhereValuesLieDownToTheLevelsAsked) {
  const std::string text = R"({"done": false, "log": "a\nb", "more": {"x": [1], "y": {"z": true}}, "n": -1.5e3})";
  const auto outline = read_json_outline(text, 2);
  ASSERT_TRUE(outline) << outline.error().message();
  EXPECT_EQ(outline->kind, JsonKind::Object);
  EXPECT_EQ(outline->begin, 0u);
  EXPECT_EQ(outline->end, text.size());
  ASSERT_EQ(outline->members.size(), 4u);

  const auto slice = [&](const JsonOutline& v) { return text.substr(v.begin, v.end - v.begin); };
  const JsonOutline& done = outline->members[0].value;
  EXPECT_EQ(outline->members[0].key, "done");
  EXPECT_EQ(done.kind, JsonKind::Boolean);
  EXPECT_FALSE(done.truth);
  EXPECT_EQ(slice(done), "false");

  const JsonOutline& log = outline->members[1].value;
  EXPECT_EQ(log.kind, JsonKind::String);
  EXPECT_TRUE(log.escaped);
  EXPECT_EQ(slice(log), R"("a\nb")");
  EXPECT_EQ(log.raw_string(text), R"(a\nb)");

  const JsonOutline& more = outline->members[2].value;
  EXPECT_EQ(more.kind, JsonKind::Object);
  EXPECT_EQ(slice(more), R"({"x": [1], "y": {"z": true}})");
  ASSERT_EQ(more.members.size(), 2u);
  EXPECT_EQ(more.members[0].value.kind, JsonKind::Array);
  EXPECT_EQ(slice(more.members[0].value), "[1]");
  EXPECT_TRUE(more.members[0].value.members.empty());
  // The third level is beyond the two asked for.
  EXPECT_EQ(more.members[1].value.kind, JsonKind::Object);
  EXPECT_TRUE(more.members[1].value.members.empty());

  EXPECT_EQ(outline->members[3].value.kind, JsonKind::Number);
  EXPECT_EQ(slice(outline->members[3].value), "-1.5e3");

  EXPECT_TRUE(read_json_outline(text, 0)->members.empty());
  const auto scalar = read_json_outline(" \"s\" ", 3);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->kind, JsonKind::String);
  EXPECT_FALSE(scalar->escaped);
  EXPECT_EQ(scalar->begin, 1u);
  EXPECT_EQ(scalar->end, 4u);
}

TEST(JsonOutline, KeepsRepeatedKeysAsTheValueDoes) {
  const std::string text = R"({"b": 1, "a\u0041": 2, "b": "x", "c": {}, "aA": null})";
  const auto outline = read_json_outline(text, 1);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->members.size(), 5u);

  std::vector<std::string> kept;
  for (const JsonOutlineMember* member : json_outline_members(*outline)) {
    kept.push_back(member->key + "=" + text.substr(member->value.begin, member->value.end - member->value.begin));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"aA=null", "b=\"x\"", "c={}"}));
  // In the order and with the values that the parsed value keeps.
  const json value = *parse_json(text);
  std::vector<std::string> parsed;
  for (const auto& [key, member] : value.items()) parsed.push_back(key + "=" + json_compact(member));
  EXPECT_EQ(kept, parsed);

  ASSERT_NE(json_outline_member(*outline, "b"), nullptr);
  EXPECT_EQ(json_outline_member(*outline, "b")->kind, JsonKind::String);
  EXPECT_EQ(json_outline_member(*outline, "aA")->kind, JsonKind::Null);
  EXPECT_EQ(json_outline_member(*outline, "z"), nullptr);
}

TEST(JsonOutline, ChecksNumbersAndNestingAsTheReaderDoes) {
  EXPECT_EQ(read_json_outline("[1e400]", 0).error().message(), "number out of range at line 1 column 2");
  std::string huge(401, '0');
  huge[0] = '1';
  EXPECT_EQ(read_json_outline(huge, 0).error().message(), "number out of range at line 1 column 1");
  EXPECT_TRUE(read_json_outline("[18446744073709551616, -0, 1e-400]", 0));
  const std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(read_json_outline(deep, kMaxJsonDepth));
  EXPECT_EQ(read_json_outline("[" + deep + "]", 0).error().message(),
            "recursion limit exceeded at line 1 column 129");
  EXPECT_FALSE(read_json_outline(std::string(1'000'000, '{'), 1'000'000));
}

TEST(JsonReader, LimitsNestingWithoutExhaustingTheStack) {
  const auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, '[', ']')));

  const auto too_deep = parse_json(nested(kMaxJsonDepth + 1, '[', ']'));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 129");

  // Far deeper than any stack would allow without the limit.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  const auto deep_objects = parse_json(objects);
  ASSERT_FALSE(deep_objects);
  EXPECT_EQ(deep_objects.error().description, "recursion limit exceeded");
}

TEST(JsonError, MessageWithAndWithoutPosition) {
  EXPECT_EQ((JsonError{"missing field `provider`", std::nullopt, std::nullopt}).message(),
            "missing field `provider`");
  EXPECT_EQ((JsonError{"expected value", 2, 7}).message(), "expected value at line 2 column 7");
  EXPECT_EQ(JsonError::at("ab\ncd", 4, "x"), (JsonError{"x", 2, 2}));
  EXPECT_EQ(JsonError::at("ab\ncd", 5, "x"), (JsonError{"x", 2, 2}));
}

}  // namespace
}  // namespace ombrel_cli
