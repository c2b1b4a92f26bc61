/*
 * Checks the writer's exact bytes: float layout at the edges of the plain exponent range, both
 * integer kinds, string escaping and json_string_size, escapes at every offset of a long run,
 * pretty and compact layout, and key order. It then checks that json_pretty_to's pieces join into
 * json_pretty's text and that a failing sink is reported. Last, it checks that json_text_pretty_to
 * gives the bytes json_pretty gives for parse_json's value, for fixed, random and long texts and
 * with a string rewrite.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// A double and the exact text json_compact must give for it.
struct FloatCase {
  double value;
  std::string text;
};

TEST(JsonWriter, FloatsUseShortestDigitsAndTheExponentRange) {
  // Cases sit on both edges of each range: 1e-5 is plain and 1e-6 is not, 1e15 is plain and 1e16
  // is not. For 1.25e-5, to_chars gives digits "125" with exponent -5, so "0." is followed by four
  // zeros and then "125". The literal 9007199254740993.0 is not a double; it reads as
  // 9007199254740992.
  const std::vector<FloatCase> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100.0, "100.0"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {1e100, "1e100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-1e-7, "-1e-7"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(json_compact(json(c.value)), c.text) << c.text;
  }
}

TEST(JsonWriter, IntegersKeepTheirKind) {
  // The extremes of the two integer kinds the json value keeps apart: the largest unsigned value
  // and the most negative signed one.
  EXPECT_EQ(json_compact(json(uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(json_compact(json(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(json_compact(json(0)), "0");
  EXPECT_EQ(json_compact(json(-7)), "-7");
}

// Each input is written three ways, and all must match: through the value, through
// append_json_string and by json_string_size's count. In the last case each of the three invalid
// bytes becomes U+FFFD.
TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFF\xE0\x80", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(json_compact(json(in)), want);
    std::string appended;
    append_json_string(appended, in);
    EXPECT_EQ(appended, want);
    EXPECT_EQ(json_string_size(in), want.size()) << want;
  }
}

// Plain runs are skipped many bytes at a time: a byte that needs care is found
// at every place within a word, and at the ends of a run.
TEST(JsonWriter, EscapesFoundAtEveryPlaceInALongRun) {
  // Each special text is placed at offsets 0 to 40 between plain letters, so it lands at every
  // position of a 16-byte and an 8-byte word and in the byte-by-byte tail. Space and DEL sit just
  // beside the bytes that need care, so they must pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x1f", "\\u001f"},
      {std::string(1, '\0'), "\\u0000"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\x7f", "\x7f"},
      {" ", " "},
  };
  for (const auto& [special, escaped] : specials) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string before(at, 'a');
      const std::string after(40 - at, 'z');
      std::string appended;
      append_json_string_content(appended, before + special + after);
      // The offset and the expected escape name the failing placement.
      EXPECT_EQ(appended, before + escaped + after) << at << " " << escaped;
    }
  }
}

TEST(JsonWriter, PrettyAndCompactLayout) {
  // The members are given out of byte order, and they hold every scalar kind as well as nested
  // empty containers.
  const json value = json::parse(R"({
    "b": [1, "x", null, true, false, [], {}],
    "a": {"nested": {"deep": [[]]}, "empty": {}},
    "": 1.5,
    "Z": []
  })");
  // Keys come out in byte order, "" before "Z" before lower case, and empty containers stay as []
  // and {} even when nested.
  EXPECT_EQ(json_compact(value),
            R"({"":1.5,"Z":[],"a":{"empty":{},"nested":{"deep":[[]]}},)"
            R"("b":[1,"x",null,true,false,[],{}]})");
  EXPECT_EQ(json_pretty(value),
            "{\n"
            "  \"\": 1.5,\n"
            "  \"Z\": [],\n"
            "  \"a\": {\n"
            "    \"empty\": {},\n"
            "    \"nested\": {\n"
            "      \"deep\": [\n"
            "        []\n"
            "      ]\n"
            "    }\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    null,\n"
            "    true,\n"
            "    false,\n"
            "    [],\n"
            "    {}\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, ScalarsAndEmptiesAtTheRoot) {
  // Scalars and empty containers have no line to break, so the pretty and compact texts are the
  // same.
  for (const json& v : {json(nullptr), json::array(), json::object(), json("s"), json(true)}) {
    EXPECT_EQ(json_pretty(v), json_compact(v));
  }
  EXPECT_EQ(json_pretty(json::object()), "{}");
  EXPECT_EQ(json_pretty(json::array()), "[]");
}

TEST(JsonWriter, KeysAreEscapedAndSortedByBytes) {
  json value = json::object();
  value["\xC3\xA9"] = 1;
  value["z"] = 2;
  value["a\nb"] = 3;
  // The first byte of é, 0xC3, sorts after 'z', and a key is escaped like any string.
  EXPECT_EQ(json_compact(value), "{\"a\\nb\":3,\"z\":2,\"\xC3\xA9\":1}");
}

}  // namespace
}  // namespace ombrel_cli

namespace ombrel_cli {
namespace {

TEST(JsonPrettyTo, PiecesAddUpToThePrettyText) {
  nlohmann::json big = nlohmann::json::array();
  // 20000 small objects give far more than one 64 KiB piece, so the sink is called several times.
  for (int i = 0; i < 20000; ++i) big.push_back({{"n", i}, {"s", "text \"quoted\""}});
  std::string joined;
  size_t pieces = 0;
  ASSERT_TRUE(json_pretty_to(big, [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, json_pretty(big));
  EXPECT_GT(pieces, 1u);

  // A value smaller than one piece still reaches the sink, through the final flush.
  std::string small;
  ASSERT_TRUE(json_pretty_to(nlohmann::json::object(), [&](std::string_view p) {
    small.append(p);
    return true;
  }));
  EXPECT_EQ(small, "{}");
}

// The sink refuses its first piece. Later flushes skip the sink once it has failed, so exactly one
// call is seen and false is returned.
TEST(JsonPrettyTo, ReportsAFailingSink) {
  nlohmann::json big = nlohmann::json::array();
  for (int i = 0; i < 20000; ++i) big.push_back(i);
  size_t calls = 0;
  EXPECT_FALSE(json_pretty_to(big, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace ombrel_cli

namespace ombrel_cli {
namespace {

// One string far longer than a piece, with multi-byte characters, invalid
// bytes and escapes placed across the piece boundaries.
TEST(JsonPrettyTo, LongStringsAreSlicedWithoutChangingTheText) {
  std::string text;
  // About 300 KiB in one string, so it spans several pieces. Each line mixes quotes, a tab, two-,
  // three- and four-byte characters, a backslash and a newline. Every 97th line adds an invalid
  // byte and a cut three-byte sequence, so piece ends fall near every kind.
  for (int i = 0; text.size() < 300 * 1024; ++i) {
    text += "line \"" + std::to_string(i) + "\"\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\\n";
    if (i % 97 == 0) text += "\xFF\xE2\x82";
  }
  nlohmann::json value = {{"diff", text}};
  std::string joined;
  size_t pieces = 0;
  ASSERT_TRUE(json_pretty_to(value, [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, json_pretty(value));
  EXPECT_GE(pieces, 4u);
}

}  // namespace
}  // namespace ombrel_cli

namespace ombrel_cli {
namespace {

// The text writer's oracle: the pretty text of the parsed value.
std::string pretty_of_value(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? json_pretty(*value) : std::string();
}

// Joins every piece the sink receives; `pieces`, when given, counts the sink calls.
std::string pretty_of_text(std::string_view text, const JsonStringRewrite* rewrite = nullptr,
                           size_t* pieces = nullptr) {
  std::string joined;
  EXPECT_TRUE(json_text_pretty_to(
      text,
      [&](std::string_view piece) {
        joined.append(piece);
        if (pieces != nullptr) ++*pieces;
        return true;
      },
      rewrite));
  return joined;
}

TEST(JsonTextPrettyTo, WritesWhatTheParsedValueWrites) {
  // Number texts include values that fit neither integer kind, such as 18446744073709551616 and
  // -9223372036854775809, and 1e-400. The text path must write whatever parse_json makes of them,
  // since it reads each number with parse_json too.
  const std::vector<std::string> texts = {
      "null", " true ", "false", "0", "-0", "-0.0", "12", "-12", "1.5", "1E2", "1e-7", "0.1e1",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "1e-400", R"("")", R"("plain")", R"("a\"b\\c\/d\n\t\u0001\u007f")",
      R"("\u00e9\ud83d\ude00 é")", "[]", "{}", " [ ] ", " { } ", "[1,[2,[3,[]]],{}]",
      R"({"b": 1, "a": 2, "c": {"z": [], "y": {}}})",
      // A repeated key keeps its last value, in its sorted place.
      R"({"k": 1, "a": 0, "k": [2], "k": {"last": true}})",
      // Escaped keys sort by their decoded bytes, and repeat their plain twins.
      R"({"B": 1, "\u0041": 2, "A": 3, "\u00e9": 4, "\n": 5, "é": 6})",
      "\r\n\t{ \"a\" :\n[ 1 ,\t2 ] , \"b\" : \"x\" }\n",
  };
  for (const std::string& text : texts) EXPECT_EQ(pretty_of_text(text), pretty_of_value(text)) << text;
}

// Random documents of every kind of value, key and spacing, against the
// parsed value's text.
TEST(JsonTextPrettyTo, RandomDocumentsMatchTheParsedValue) {
  // A fixed seed keeps the 300 documents the same on every run.
  std::mt19937 rng(7);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> atoms = {"null", "true", "false", "0", "-1", "7", "3.25", "-0", "1e300",
                                          "2E-3", "99999999999999999999", R"("")", R"("s")", R"("\u0041\n")",
                                          R"("é€😀")", R"("\ud83d\ude00\"")", R"("a/b\/c")"};
  const std::vector<std::string> keys = {R"("a")", R"("b")", R"("\u0061")", R"("é")", R"("url")", R"("A")",
                                         R"("")", R"("\"")", R"("aa")"};
  const std::vector<std::string> spaces = {"", " ", "\n", "\t ", "\r\n  "};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Past depth 4 only atoms are picked, which bounds the nesting; kinds 0, 1 and 2 are atom,
    // array and object.
    const size_t kind = depth > 4 ? 0 : pick(3);
    if (kind == 0) return atoms[pick(atoms.size())];
    std::string out = kind == 1 ? "[" : "{";
    const size_t count = pick(5);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out += ",";
      out += spaces[pick(spaces.size())];
      if (kind == 2) out += keys[pick(keys.size())] + spaces[pick(spaces.size())] + ":";
      out += spaces[pick(spaces.size())] + value(depth + 1) + spaces[pick(spaces.size())];
    }
    return out + (kind == 1 ? "]" : "}");
  };
  for (int round = 0; round < 300; ++round) {
    const std::string text = spaces[pick(spaces.size())] + value(0) + spaces[pick(spaces.size())];
    ASSERT_EQ(pretty_of_text(text), pretty_of_value(text)) << text;
  }
}

TEST(JsonTextPrettyTo, LongTextsGoOutInPiecesOfTheSameBytes) {
  // Long strings with and without escapes, among many small members.
  std::string escaped;
  // The escaped string is well over 64 KiB and holds backslashes, so it takes the piece-by-piece
  // decoder path. The plain string has no backslash and is written straight from the text.
  for (int i = 0; escaped.size() < 300 * 1024; ++i) escaped += "line \\\"" + std::to_string(i) + "\\\"\\té€\\u00e9\\n";
  const std::string plain(200 * 1024, 'p');
  std::string text = R"({"e": ")" + escaped + R"(", "p": ")" + plain + R"(", "items": [)";
  for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + std::string(R"({"n": )") + std::to_string(i) + "}";
  text += "]}";
  size_t pieces = 0;
  EXPECT_EQ(pretty_of_text(text, nullptr, &pieces), pretty_of_value(text));
  // Counting the pieces shows that the output was handed on in parts, not gathered whole.
  EXPECT_GE(pieces, 8u);
}

TEST(JsonTextPrettyTo, RewritesOnlyStringsHeldByTheChosenMembers) {
  // Strings under a "loud" member are rewritten, including those in nested arrays. An inner object
  // decides again for each of its members: its "loud" is rewritten and its "quiet" is not.
  const JsonStringRewrite shout{[](std::string_view key) { return key == "loud"; },
                                [](std::string& text) { text += "!"; }};
  EXPECT_EQ(pretty_of_text(R"({"loud": ["a", ["b"], {"loud": "c", "quiet": "d"}], "quiet": "e"})", &shout),
            "{\n  \"loud\": [\n    \"a!\",\n    [\n      \"b!\"\n    ],\n    {\n      \"loud\": \"c!\",\n"
            "      \"quiet\": \"d\"\n    }\n  ],\n  \"quiet\": \"e\"\n}");
  // A string or array at the root is held by no member.
  EXPECT_EQ(pretty_of_text(R"(["a", "b"])", &shout), "[\n  \"a\",\n  \"b\"\n]");
  // The root string is held by no member, so it is only decoded, not rewritten.
  EXPECT_EQ(pretty_of_text(R"("\u0061")", &shout), "\"a\"");
}

// As with the value writer, no piece reaches the sink after its first failed call.
TEST(JsonTextPrettyTo, ReportsAFailingSink) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + std::to_string(i);
  text += "]";
  size_t calls = 0;
  EXPECT_FALSE(json_text_pretty_to(text, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace ombrel_cli
