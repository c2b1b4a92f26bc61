/*
 * Tests check_utf8's reports against the maximal-subpart rule, lossy conversion whole and line by
 * line, forward and backward decoding of one text, and encoding of code points. Most tests run
 * tables of inputs and expected results, tagging each failure with its input or index.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

// One input for check_utf8, paired with the text its error's message() must give.
struct CheckCase {
  std::string bytes;
  // Empty when valid; otherwise the error message.
  std::string message;
};

TEST(CheckUtf8, ReportsTheMaximalSubpart) {
  const std::vector<CheckCase> cases = {
      {"", ""},
      {"plain ascii", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", ""},  // U+FFFF, U+10FFFF
      {"f\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"f\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x90\x80\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xC2\x41", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
      {"\xF5", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
      {"ab\xF0", "incomplete utf-8 byte sequence from index 2"},
      {"\xE0\x80 end", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // Each case either passes or fails with the exact message; for example F0 90 80 41 matches three
  // bytes of a four-byte sequence before 41 breaks it, so the bad unit is 3 bytes at index 0.
  for (const CheckCase& c : cases) {
    const auto error = check_utf8(c.bytes);
    if (c.message.empty()) {
      EXPECT_FALSE(error) << c.bytes;
    } else {
      // ASSERT ends this test before error-> could read an empty optional.
      ASSERT_TRUE(error) << c.message;
      EXPECT_EQ(error->message(), c.message);
    }
  }
}

// ASCII is skipped many bytes at a time: a bad or incomplete unit is found at
// every place within a word, and a valid character anywhere passes.
TEST(CheckUtf8, FindsAUnitAtEveryPlaceInALongRun) {
  // With 41 filler bytes around it, the unit moves through the sixteen-byte blocks, the eight-byte
  // words and the byte-by-byte tail in turn. `after` is never empty, so E2 82 meets 'z' and is bad
  // with length 2, while at the very end the same bytes are incomplete.
  for (size_t at = 0; at <= 40; ++at) {
    const std::string before(at, 'a');
    const std::string after(41 - at, 'z');
    EXPECT_EQ(check_utf8(before + "\x80" + after), (Utf8Error{at, 1})) << at;
    EXPECT_EQ(check_utf8(before + "\xE2\x82" + after), (Utf8Error{at, 2})) << at;
    EXPECT_EQ(check_utf8(before + "\xE2\x82"), (Utf8Error{at, std::nullopt})) << at;
    EXPECT_FALSE(check_utf8(before + "\xE2\x82\xAC" + after)) << at;
  }
}

TEST(CheckUtf8, ExposesPrefixAndLength) {
  // Reads the fields directly: one valid byte, then either a 1-byte bad unit or, for the cut-off
  // E2 82, no length.
  EXPECT_EQ(check_utf8("f\x80"), (Utf8Error{1, 1}));
  EXPECT_EQ(check_utf8("f\xE2\x82"), (Utf8Error{1, std::nullopt}));
}

TEST(ToUtf8Lossy, ReplacesEachBadUnitOnce) {
  const std::string r = "\xEF\xBF\xBD";
  // Traced through scan_at, F1 80 80 E1 80 C2 41 splits into bad units of 3, 2 and 1 bytes, each
  // ending where the next byte cannot continue it, then A.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\x80" "b", "a" + r + "b"},
      {"\xE0\x80", r + r},
      {"\xF0\x90\x80\x41", r + "A"},
      {"\xED\xA0\x80", r + r + r},
      {"\x80\x80\x80", r + r + r},
      {"ok\xF0\x9F\x98", "ok" + r},
      {"\xC3", r},
      {"\xF1\x80\x80\xE1\x80\xC2\x41", r + r + r + "A"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(to_utf8_lossy(in), want) << in;
    // A leading x checks that append_utf8_lossy adds to existing text instead of replacing it.
    std::string appended = "x";
    append_utf8_lossy(appended, in);
    EXPECT_EQ(appended, "x" + want) << in;
  }
}

// Patch lines are decoded one at a time: a line feed ends every bad unit, so
// the lines decoded apart are the text decoded whole.
TEST(ToUtf8Lossy, LineByLineIsTheWholeText) {
  const std::string text = "caf\xE9\n\xE2\x82\n\xF0\x9F\x98\nok\xC3\n\xC3\xA9\n";
  std::string by_line;
  for (size_t at = 0; at < text.size();) {
    // The text ends with a line feed, so find always succeeds and each piece carries its own feed.
    const size_t end = text.find('\n', at) + 1;
    append_utf8_lossy(by_line, std::string_view(text).substr(at, end - at));
    at = end;
  }
  EXPECT_EQ(by_line, to_utf8_lossy(text));
  // All five feeds survive, so none was swallowed into a bad unit.
  EXPECT_EQ(std::count(by_line.begin(), by_line.end(), '\n'), 5);
}

TEST(Utf8Chars, DecodesForwardAndBackwardAlike) {
  const std::string text = "a\xC3\xA9\xE0\x80\xF0\x9F\x98\x80\xF0\x90\x80\x41\xE2\x82";
  struct Expect {
    char32_t cp;
    uint8_t len;
    bool valid;
  };
  const std::vector<Expect> want = {
      {U'a', 1, true},    {0xE9, 2, true},   {0xFFFD, 1, false}, {0xFFFD, 1, false},
      {0x1F600, 4, true}, {0xFFFD, 3, false}, {U'A', 1, true},    {0xFFFD, 2, false},
  };
  std::vector<Utf8Char> forward;
  std::vector<size_t> offsets;
  // Comparing against a fresh Utf8Chars's end works because iterators compare only their byte
  // positions.
  for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    forward.push_back(*it);
    offsets.push_back(it.offset());
  }
  ASSERT_EQ(forward.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(forward[i].code_point, want[i].cp) << i;
    EXPECT_EQ(forward[i].length, want[i].len) << i;
    EXPECT_EQ(forward[i].valid, want[i].valid) << i;
  }

  size_t end = text.size();
  // Walking back from the end, each step must land on the offset forward iteration recorded; for
  // example the final E2 82 decodes as one 2-byte unit from index 13.
  for (size_t i = want.size(); i-- > 0;) {
    const Utf8Char c = decode_utf8_before(text, end);
    EXPECT_EQ(c.length, want[i].len) << i;
    EXPECT_EQ(c.code_point, want[i].cp) << i;
    end -= c.length;
    EXPECT_EQ(end, offsets[i]) << i;
  }
}

TEST(AppendUtf8, EncodesAndReplacesNonScalars) {
  std::string out;
  // E9 becomes C3 A9 (0xE9 >> 6 is 3, 0xE9 & 0x3F is 0x29), while the surrogate D800 and 0x110000
  // both become EF BF BD.
  for (char32_t c : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}, char32_t{0xD800},
                     char32_t{0x110000}}) {
    append_utf8(out, c);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ombrel_cli
