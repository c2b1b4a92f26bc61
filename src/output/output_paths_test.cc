// The two output paths as a command sees them: bytes on standard output.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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
