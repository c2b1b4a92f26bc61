// The two output paths as a command sees them: bytes on standard output.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/scoped_env_for_test.h"
#include "output/human_output.h"
#include "output/json_output.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

TEST(PrintJson, PrettyWithSortedKeysAndOneLineFeed) {
  const json value = json::parse(R"({"zeta": [1, {}], "alpha": "x\u001b", "mid": [], "n": null})");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(print_json(value));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\n  \"alpha\": \"x\\u001b\",\n  \"mid\": [],\n  \"n\": null,\n  \"zeta\": [\n    1,\n    {}\n  ]\n}\n");
}

TEST(PrintJson, RefusesValuesNestedTooDeeply) {
  json deep = json::array();
  for (int i = 0; i < 200; ++i) deep = json::array({std::move(deep)});
  ::testing::internal::CaptureStdout();
  const auto result = print_json(deep);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "JSON error: recursion limit exceeded");
}

// What a JsonTextMemberWriter puts on standard output for "diff" with the
// text handed over in `pieces`.
std::string streamed_member(const std::vector<std::string_view>& pieces) {
  ::testing::internal::CaptureStdout();
  JsonTextMemberWriter out("diff");
  for (std::string_view piece : pieces) EXPECT_TRUE(out.append(piece));
  EXPECT_TRUE(out.finish());
  return ::testing::internal::GetCapturedStdout();
}

// `text` cut into pieces of `size` bytes (the last one shorter).
std::vector<std::string_view> pieces_of(std::string_view text, size_t size) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

// However the text is cut, the bytes are those print_json writes for the
// whole text: a character, or a sequence that is not UTF-8, cut between two
// pieces is escaped or replaced as it would be whole.
TEST(JsonTextMemberWriter, AnyCutGivesTheBytesOfTheWholeText) {
  std::string huge;
  for (int i = 0; huge.size() < 300 * 1024; ++i) {
    huge += i % 3 == 0 ? "line \"q\" \\ \t\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\n" : "bad \xff\xc3 \x01\x7f\xc2\x85\r\n";
  }
  const std::string cases[] = {
      "",
      "plain text\n",
      "quote \" backslash \\ tab \t cr \r lf \n bell \x07 escape \x1b del \x7f",
      std::string("nul \0 between\0", 14),  // 14 bytes, both NULs part of the text
      "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xc2\x85 two, three and four bytes and a C1 control",
      "cut \xc3 \xe2\x82 \xf0\x9f\x98 end \xff \x80\x80\x80\x80\x80 stray \xed\xa0\x80 \xf4\x90\x80\x80 \xc3",
      "ends in a lead byte \xf0",
      huge,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::string whole = json_pretty(json{{"diff", text}}) + "\n";
    EXPECT_EQ(streamed_member({text}), whole);
    for (size_t size : {1, 2, 3, 5, 64 * 1024 - 1}) {
      EXPECT_EQ(streamed_member(pieces_of(text, size)), whole) << "pieces of " << size;
    }
    if (text.size() < 200) {
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(streamed_member({std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}), whole)
            << "cut at " << cut;
      }
    }
  }
}

// On a terminal the C1 controls and DEL that JSON leaves raw are written as
// escapes of the same value, so no answer can drive the terminal.
TEST(JsonTextForTerminal, EscapesC1ControlsAndDelOnly) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"\"plain \\u001b\"", "\"plain \\u001b\""},
      {"\"a\x7f" "b\"", "\"a\\u007fb\""},
      {"\"\xc2\x80\xc2\x9b[2J\xc2\x9f\"", "\"\\u0080\\u009b[2J\\u009f\""},
      {"\"\xc2\xa0\xc2\xbf\xc3\x9b \xe2\x80\x9b\"", "\"\xc2\xa0\xc2\xbf\xc3\x9b \xe2\x80\x9b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text_for_terminal(c.text), c.expected) << c.text;
    EXPECT_EQ(json::parse(json_text_for_terminal(c.text)), json::parse(c.text)) << c.text;
  }
}

TEST(PrintHuman, WritesTheViewWithALineFeed) {
  ScopedEnv no_force("CLICOLOR_FORCE", nullptr), no_color("NO_COLOR", nullptr);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(print_human_with_root_title(json{{"items", {"a"}}, {"ok", true}}, "Status"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "## Status\n- **Ok:** yes\n\n## Results\n- a\n");
}

TEST(PrintHuman, ForcedColourReachesPipes) {
  ScopedEnv force("CLICOLOR_FORCE", "1"), no_color("NO_COLOR", nullptr), clicolor("CLICOLOR", nullptr);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(print_human_with_root_title(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\x1b[2mNo data.\x1b[0m\n");
}

TEST(HumanRenderWidth, FourFifthsOfARealTerminal) {
  EXPECT_EQ(human_render_width(false, 200), 120u);
  EXPECT_EQ(human_render_width(true, std::nullopt), 120u);
  EXPECT_EQ(human_render_width(true, 1), 120u);
  EXPECT_EQ(human_render_width(true, 0), 120u);
  EXPECT_EQ(human_render_width(true, 2), 1u);
  EXPECT_EQ(human_render_width(true, 80), 64u);
  EXPECT_EQ(human_render_width(true, 100), 80u);
}

TEST(StatusTip, NamesTheCommand) {
  EXPECT_EQ(status_tip_text(false), "\nTip: Run `omb repo context` to get more info about the current repo.\n");
  EXPECT_EQ(status_tip_text(true),
            "\nTip: Run \x1b[38;5;10momb repo context\x1b[39m to get more info about the current repo.\n");
}

}  // namespace
}  // namespace ombrel_cli
