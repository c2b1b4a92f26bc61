#include "config/toml_guard.h"

#include <gtest/gtest.h>

#include "vz_lib/config.h"

namespace vz_lib::config {
namespace {

struct GuardCase {
  std::string_view text;
  std::optional<TomlUntestableChar> expected;
};

TEST(TomlGuardTest, RefusesWhatTheReaderCannotTestForWhiteSpace) {
  const GuardCase cases[] = {
      // Strings and comments hold any character.
      {"a = \"\xC3\xA9\xE2\x80\x94\xEF\xBB\xBD\"  # \xC3\xA9\n", std::nullopt},
      {"a = '\xC3\xA9'\nb = '''\n\xC3\xA9'''\nc = \"\"\"\xC3\xA9\"\"\"\n", std::nullopt},
      {"\"\xC3\xA9\" = 1\n[x.\"\xE2\x80\x94\"]\n", std::nullopt},
      {"\xEF\xBB\xBF" "a = 1\n", std::nullopt},
      // Escaped quotes and backslashes neither end a string nor escape.
      {"a = \"\\\"\xC3\xA9\\\\\"\nb = \"\"\"\\\"\"\"\"\nc = \"\"\"\\\\\xC3\xA9\"\"\"\n", std::nullopt},
      // Four or five quotes close a multi-line string.
      {"a = \"\"\"x\"\"\"\"\"\nb = '''y'''''\n", std::nullopt},
      // Strings begin where a key or a value may.
      {"a.\"\xC3\xA9\" = 1\nb = { c.'\xC3\xA9' = [ # \xC3\xA9\n \"\xC3\xA9\", {d = '\xC3\xA9'}] }\n", std::nullopt},
      {"[[t]]\nd = 1979-05-27 07:32:00\ne = [\n  \"\xC3\xA9\", # \xC3\xA9\n  [1,\"\xC3\xBC\"],\n]\nf . \"\xC3\xA9\" = {g=\"\xC3\xA9\",h=['\xC3\xBC']}\n",
       std::nullopt},
      // Elsewhere a quote is part of the bare value the reader scans, up to
      // white space or one of ",]}#", "=[{." included.
      {"a = [1, 2.5, 0C79-05-27T\x01" "2\"\x02^\xC3\xA9]\n", TomlUntestableChar{0xE9, 1, 30}},
      {"a = 1.\"\xC3\xA9\"\n", TomlUntestableChar{0xE9, 1, 8}},
      {"a= [1, 2.50mmm=\"\xC3\xA9\"]\n", TomlUntestableChar{0xE9, 1, 17}},
      {"a = 1[\"\xC3\xA9\"]\n", TomlUntestableChar{0xE9, 1, 8}},
      {"a = { b = [1, 2.'\xC3\xA9'] }\n", TomlUntestableChar{0xE9, 1, 18}},
      {"a = \"x\"y\"\xC3\xA9\"\n", TomlUntestableChar{0xE9, 1, 10}},
      // Outside strings: any non-ASCII character, found where it stands.
      {"a.b.c\xEF\xBB\xBD[1 .25,, true]\n", TomlUntestableChar{0xFEFD, 1, 6}},
      {"a = 1\n\xC3\xA9 = 2\n", TomlUntestableChar{0xE9, 2, 1}},
      {"a = \"\xC3\xA9\" \xE6\x97\xA5\n", TomlUntestableChar{0x65E5, 1, 9}},
      {"a = ''\xC3\xA9\n", TomlUntestableChar{0xE9, 1, 7}},
      {"a = 'x'\n# c\n[\xE2\x80\x94]\n", TomlUntestableChar{0x2014, 3, 2}},
      // After a backslash of a multi-line basic string, only what the test
      // cannot take.
      {"a = \"\"\"\\\n   \xC3\xA9\"\"\"\n", TomlUntestableChar{0xE9, 2, 4}},
      {"a = \"\"\"\\\xE2\x80\x94\"\"\"\n", TomlUntestableChar{0x2014, 1, 9}},
      {"a = \"\"\"\\\n\xE6\x97\xA5\"\"\"\n", std::nullopt},
      // The reader's own non-ASCII white space is skipped there too.
      {"a = \"\"\"\"\\   \n   \xEF\xBB\xBF\xC2\xA0\xC3\xA9\"\"\"\n", TomlUntestableChar{0xE9, 2, 6}},
      {"a = \"\"\"\\\n\"\"\"\n\xC3\xA9", TomlUntestableChar{0xE9, 3, 1}},
      // A table header's key begins with a key character or a quote; the
      // reader reports a closing bracket or the end of the text itself.
      {"[@se#]\n", TomlUntestableChar{'@', 1, 2}},
      {"a = 1\n  [[ \t=x]]\n", TomlUntestableChar{'=', 2, 7}},
      {"[[[x]]]\n", TomlUntestableChar{'[', 1, 3}},
      {"[x]\n[\n", TomlUntestableChar{'\n', 2, 2}},
      {"[ \xC3\xA9]\n", TomlUntestableChar{0xE9, 1, 3}},
      {"[ \"a\".b ]\n[[ 'c' ]]\n[-_9]\n[ ]\n[[", std::nullopt},
      // Within arrays and values a "[" opens no header.
      {"a = [\n  [\n    1\n  ],\n  [ ],\n]\nb = { c = [ [\n] ] }\n", std::nullopt},
      // No "}" stands directly within an array, where the reader would take
      // it for a value; an inline table's own closes it.
      {"a =[}ia \"a ` \" \n", TomlUntestableChar{'}', 1, 5}},
      {"a = [ 1, # c\n  }]\n", TomlUntestableChar{'}', 2, 3}},
      {"a = [{b = 1}, {c = [2]}]\nd = {e = [{}]}\n", std::nullopt},
      // A date-time's "T" is followed by the hour.
      {"e =1979-05-27Tp7:32:00Z\n", TomlUntestableChar{'p', 1, 15}},
      {"a = [1, 2400-05-28t:32:00Z]\n", TomlUntestableChar{':', 1, 20}},
      {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27t07:32:00\nc = 1979-05-27 07:32:00\nd = [1979-05-27]\n",
       std::nullopt},
      // Nothing past bytes that are not UTF-8: the reader stops there.
      {"a = 1 \xFF \xC3\xA9\n", std::nullopt},
  };
  for (const GuardCase& c : cases) {
    const auto found = find_toml_untestable_char(c.text);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->code_point, c.expected->code_point) << c.text;
    EXPECT_EQ(found->line, c.expected->line) << c.text;
    EXPECT_EQ(found->column, c.expected->column) << c.text;
  }
}

TEST(TomlGuardTest, LayerParseReportsTheCharacterInsteadOfReadingIt) {
  auto bad = ConfigLayer::parse(ConfigSource::kDefault, "a.b.c\xEF\xBB\xBD[1 .25,, true, 1979-7-052T07:32:\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ConfigLoadError::Kind::kParse);
  EXPECT_EQ(bad.error().message(), "unexpected character U+FEFD at line 1, column 6");

  auto header = ConfigLayer::parse(ConfigSource::kDefault, "[@se#]");
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().message(), "unexpected character U+0040 at line 1, column 2");

  auto good = ConfigLayer::parse(ConfigSource::kDefault, "[user]\nname = \"Jos\xC3\xA9 \xE2\x80\x94\"  # \xC3\xA9\n");
  ASSERT_TRUE(good.has_value()) << good.error().message();
  const std::string* name = good->data.get("user")->get("name")->as_string();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "Jos\xC3\xA9 \xE2\x80\x94");
}

}  // namespace
}  // namespace vz_lib::config
