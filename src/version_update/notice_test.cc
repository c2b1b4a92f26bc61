/*
 * Tests the notice's exact box for short versions, widening for long versions, the padding split
 * in centered_line, and the order of the switches for automatic checks. The report helper builds a
 * VersionCheckReport with update_available set, giving just the two versions the text shows. The
 * switch cases drive automatic_checks_enabled_by directly with an optional environment value and a
 * built or failed ConfigResult, so no real environment or file is read.
 */
#include "version_update/notice.h"

#include <gtest/gtest.h>

#include "display/display_text.h"

namespace ombrel_cli::version_update {
namespace {

VersionCheckReport report(const char* current, const char* latest) {
  VersionCheckReport r;
  r.current_version = current;
  r.latest_version = latest;
  r.update_available = true;
  return r;
}

TEST(UpdateNotice, BoxOfAtLeast45ColumnsCentredByDisplayWidth) {
  const std::string plain = render_update_notice(report("1.1.7", "1.2.0"), false);
  const std::string rule(0, ' ');
  std::string dashes;
  for (int i = 0; i < 45; ++i) dashes += "\u2500";
  // Both lines measure 35 columns, leaving 10 columns of room in the 45-column box: 5 spaces on
  // each side.
  EXPECT_EQ(plain, "\u256d" + dashes + "\u256e\n" +
                       "\u2502     \u2728\u200AUpdate available! 1.1.7 -> 1.2.0     \u2502\n" +
                       "\u2502     Run `omb version update` to update.     \u2502\n" + "\u2570" + dashes + "\u256f");

  const std::string colored = render_update_notice(report("1.1.7", "1.2.0"), true);
  // The hint is measured without backquotes at 33 columns, so the room of 12 becomes 6 spaces on
  // each side even though the colour codes add bytes.
  EXPECT_NE(colored.find("\u2502      Run \x1b[32momb version update\x1b[0m to update.      \u2502\n"), std::string::npos)
      << colored;
}

TEST(UpdateNotice, LongVersionsWidenTheBox) {
  const std::string notice = render_update_notice(report("10.20.30-beta.12", "10.20.31-beta.13"), false);
  const size_t first_end = notice.find('\n');
  const std::string top = notice.substr(0, first_end);
  const size_t title_end = notice.find('\n', first_end + 1);
  const std::string title = notice.substr(first_end + 1, title_end - first_end - 1);
  // The top line is the box width plus its two corners, so more than 47 means the box grew past
  // the 45 minimum.
  EXPECT_GT(display_width(top), 47u);
  EXPECT_EQ(display_width(top), display_width(title));
  // The longer line fills the box without a space around it.
  EXPECT_EQ(title, "\u2502\u2728\u200AUpdate available! 10.20.30-beta.12 -> 10.20.31-beta.13\u2502");
}

TEST(CenteredLine, ExtraSpaceGoesAfter) {
  EXPECT_EQ(centered_line("abc", "abc", 6), " abc  ");
  EXPECT_EQ(centered_line("abc", "ABCDE", 6), " ABCDE  ");
  EXPECT_EQ(centered_line("abcdefg", "abcdefg", 6), "abcdefg");
}

TEST(AutomaticChecks, SwitchesInOrder) {
  using user_config::OmbrelConfig;
  using user_config::UpdateCheckPreference;
  auto config = [](std::optional<UpdateCheckPreference> p) -> user_config::ConfigResult<OmbrelConfig> {
    OmbrelConfig c;
    c.update_check = std::move(p);
    return c;
  };
  const auto none = std::optional<std::string>();
  // The first variable is set, so it alone decides; the second variable's "1" is never consulted.
  EXPECT_FALSE(automatic_checks_enabled_by(std::string("Off"), std::string("1"), config(std::nullopt)));
  // An empty environment value counts as on and overrides the configuration's false.
  EXPECT_TRUE(automatic_checks_enabled_by(std::string(""), none, config(UpdateCheckPreference{false})));
  EXPECT_TRUE(automatic_checks_enabled_by(std::string(" yes "), none, config(std::nullopt)));
  EXPECT_FALSE(automatic_checks_enabled_by(none, std::string(" 0 "), config(std::nullopt)));
  EXPECT_FALSE(automatic_checks_enabled_by(none, none, config(UpdateCheckPreference{false})));
  EXPECT_FALSE(automatic_checks_enabled_by(none, none, config(UpdateCheckPreference{std::string("OFF")})));
  // Configuration values are not trimmed: " off" is not "off" and stays on, and "no" is not an off
  // value there.
  EXPECT_TRUE(automatic_checks_enabled_by(none, none, config(UpdateCheckPreference{std::string(" off")})));
  EXPECT_TRUE(automatic_checks_enabled_by(none, none, config(UpdateCheckPreference{std::string("no")})));
  EXPECT_TRUE(automatic_checks_enabled_by(none, none, config(std::nullopt)));
  const auto unreadable = user_config::ConfigError::json(JsonError{"expected value", 1, 1});
  // A configuration that cannot be parsed leaves checks on.
  EXPECT_TRUE(automatic_checks_enabled_by(none, none, std::unexpected(unreadable)));
}

}  // namespace
}  // namespace ombrel_cli::version_update
