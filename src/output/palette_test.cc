/*
 * Checks the Palette styles against their exact SGR bytes with colour on and off, the status-only
 * colouring of field_value, and luma_of_color_answer on OSC 11 replies.
 */
#include "output/palette.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "output/terminal_query.h"

namespace ombrel_cli {
namespace {

TEST(Palette, StylesWithAndWithoutColour) {
  const Palette on(true), off(false);
  EXPECT_EQ(on.dim("x"), "\x1b[2mx\x1b[0m");
  EXPECT_EQ(on.bold("x"), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(on.heading("x"), "\x1b[38;5;14m\x1b[1mx\x1b[0m");
  EXPECT_EQ(on.green("x"), "\x1b[38;5;10mx\x1b[39m");
  EXPECT_EQ(on.table_rule("x"), "\x1b[38;5;6mx\x1b[39m");
  EXPECT_EQ(off.dim("x"), "x");
  EXPECT_EQ(off.heading("x"), "## x");
  EXPECT_EQ(off.field_value("state", "open", "x"), "x");
}

TEST(Palette, FieldValueColoursKnownStatusStringsOnly) {
  const Palette on(true);
  EXPECT_EQ(on.field_value("conclusion", "TIMED_OUT", "t"), "\x1b[38;5;9m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("state", "queued", "t"), "\x1b[38;5;11m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("status", "running", "t"), "\x1b[38;5;14m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("status", "skipped", "t"), "\x1b[38;5;8m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("state", "weird_state", "t"), "t");
  // A number under a status key stays plain, because only strings are looked up.
  EXPECT_EQ(on.field_value("state", 1, "t"), "t");
  EXPECT_EQ(on.field_value("title", "open", "t"), "t");
}

TEST(LumaOfColorAnswer, ReadsTheOsc11Colour) {
  // Full white gives luma 1.0; the reply may end in ESC backslash or BEL and may be followed by a
  // device-attributes reply.
  EXPECT_DOUBLE_EQ(*luma_of_color_answer("\x1b]11;rgb:ffff/ffff/ffff\x1b\\"), 1.0);
  EXPECT_DOUBLE_EQ(*luma_of_color_answer("\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;c"), 0.0);
  // Pure red yields only the red weight, 0.2126, and one-digit components such as f count as full
  // scale.
  EXPECT_NEAR(*luma_of_color_answer("\x1b]11;rgb:ff/00/00\x07"), 0.2126, 1e-9);
  EXPECT_NEAR(*luma_of_color_answer("\x1b]11;rgb:0/f/0\x07"), 0.7152, 1e-9);
  EXPECT_FALSE(luma_of_color_answer("\x1b[?62;c"));
  // A reply with too few components, or with a five-digit component, gives none.
  EXPECT_FALSE(luma_of_color_answer("\x1b]11;rgb:ffff/ffff\x07"));
  EXPECT_FALSE(luma_of_color_answer("\x1b]11;rgb:fffff/0/0\x07"));
}

}  // namespace
}  // namespace ombrel_cli
