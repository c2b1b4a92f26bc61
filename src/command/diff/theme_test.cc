/*
 * Tests the pure pieces of background detection and the default colour tables: answer parsing, the
 * COLORFGBG fallback, the strict luma threshold, the question for a TERM, the end of an answer,
 * and where the dark and light defaults differ.
 */
#include "command/diff/theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel_cli {
namespace {

TEST(ThemeDetection, ReadsTheBackgroundAnswer) {
  struct Case {
    std::string answer;
    std::optional<ThemeMode> mode;  // none: no usable answer
  };
  const std::vector<Case> cases = {
      {"\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[0n", ThemeMode::Light},
      {"\x1b]11;rgb:dada/dada/dada\x1b\\\x1b[0n", ThemeMode::Light},
      {"\x1b]11;rgb:d9d9/d9d9/d9d9\x07\x1b[0n", ThemeMode::Dark},
      {"\x1b]11;rgb:0000/0000/0000\x07\x1b[0n", ThemeMode::Dark},
      {"\x1b]11;rgb:ff/ff/ff\x07", std::nullopt},            // two digits per component
      {"\x1b]11;rgb:fffff/ffff/ffff\x07", std::nullopt},     // five
      {"\x1b]11;rgba:ffff/ffff/ffff/ffff\x07", std::nullopt},
      {"\x1b]11;rgb:ffff/ffff/ffff", std::nullopt},          // no terminator
      {"\x1b]11;rgb:ffff/ffff/ffff\x1bX", std::nullopt},
      {"\x1b[0n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto luma = luma_of_background_answer(c.answer);
    EXPECT_EQ(luma.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(mode_for_luma(luma), *c.mode);
    }
  }
  // Each component keeps its first two hex digits and the weights sum to 1, so luma is that byte
  // over 256: ff gives 255/256 = 0.996, d9 gives 217/256 = 0.848, da gives 218/256 = 0.852.
  EXPECT_NEAR(*luma_of_background_answer("\x1b]11;rgb:ffff/ffff/ffff\x07"), 0.996, 0.0005);
  EXPECT_NEAR(*luma_of_background_answer("\x1b]11;rgb:d9d9/d9d9/d9d9\x07"), 0.848, 0.0005);
  EXPECT_NEAR(*luma_of_background_answer("\x1b]11;rgb:dada/dada/dada\x07"), 0.852, 0.0005);
}

TEST(ThemeDetection, FallsBackToColorfgbg) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<ThemeMode> mode;
  };
  // The background is the last of two or three fields; one field, four fields, a non-number, an
  // empty field or a value above 255 give no luma.
  const std::vector<Case> cases = {
      {"0;15", ThemeMode::Light},         {"15;0", ThemeMode::Dark},  {"7;default;15", ThemeMode::Light},
      {"0;231", ThemeMode::Light},        {"0;255", ThemeMode::Light},  {"0;232", ThemeMode::Dark},
      {"0;7", ThemeMode::Dark},           {"15", std::nullopt},        {"0;x", std::nullopt},
      {"0;256", std::nullopt},            {"0;", std::nullopt},        {"1;2;3;4", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("(unset)")));
    const auto luma = luma_of_colorfgbg(c.value);
    EXPECT_EQ(luma.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(mode_for_luma(luma), *c.mode);
    }
  }
  EXPECT_NEAR(*luma_of_colorfgbg("0;15"), 0.996, 0.0005);
}

TEST(ThemeDetection, LightOnlyAboveTheThreshold) {
  EXPECT_EQ(mode_for_luma(0.85), ThemeMode::Dark);
  // nextafter gives the smallest double above 0.85, the first value that counts as Light.
  EXPECT_EQ(mode_for_luma(std::nextafter(0.85, 1.0)), ThemeMode::Light);
  EXPECT_EQ(mode_for_luma(std::nullopt), ThemeMode::Dark);
}

TEST(ThemeDetection, TheQuestionAndItsEnd) {
  EXPECT_EQ(background_question("xterm-256color"), "\x1b]11;?\x07\x1b[5n");
  EXPECT_EQ(background_question("screen.xterm"), "\x1bP\x1b]11;?\x07\x1b[5n\x1b\\");
  EXPECT_FALSE(background_answer_complete("\x1b]11;rgb:ffff/ffff/ffff\x07"));
  EXPECT_TRUE(background_answer_complete("\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[0n"));
  EXPECT_TRUE(background_answer_complete("\x1b[0n"));
  // The status reply needs a digit before the n, so "ESC [n" does not end the answer.
  EXPECT_FALSE(background_answer_complete("\x1b[n"));
}

TEST(ThemeDefaults, ModesDifferWhereThePaletteSaysSo) {
  const Theme light = Theme::defaults(ThemeMode::Light);
  EXPECT_EQ(light.selected_fg, term::Color::ansi(15));
  EXPECT_EQ(light.search_match_fg, term::Color::ansi(0));
  EXPECT_EQ(light.background, term::Color::default_color());
  EXPECT_EQ(Theme::defaults(ThemeMode::Dark).background, term::Color::default_color());
  EXPECT_EQ(Theme::defaults(ThemeMode::Dark).border_focused, term::Color::ansi(6));
}

}  // namespace
}  // namespace ombrel_cli
