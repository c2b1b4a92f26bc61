/*
 * Tests the colour decision, the palette's escape sequences and the parsing of a terminal's
 * background-colour reply. The color_decision rows pair a fake environment with whether stdout is
 * a terminal. Their expected answers show the rule order: NO_COLOR first, then CLICOLOR=0, then
 * CLICOLOR_FORCE, then TERM=dumb, and otherwise the terminal default.
 */
#include "output/color.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/palette.h"
#include "output/terminal_query.h"

namespace ombrel_cli {
namespace {

// One decision input: the variables present in the environment (any name not in the map is unset),
// whether stdout is a terminal, and the expected answer.
struct ColorCase {
  std::map<std::string, std::string> env;
  bool terminal;
  bool want;
};

// Each row is checked on its own. NO_COLOR with any value, even empty or not UTF-8, is expected to
// turn colour off even when CLICOLOR_FORCE is set, and CLICOLOR=0 does the same.
TEST(ColorDecision, FirstApplicableRuleDecides) {
  // A lone 0xff byte is not valid UTF-8, so rows using it check how a variable whose value cannot
  // be decoded counts.
  const std::string not_utf8 = "\xff";
  // CLICOLOR_FORCE forces colour into a pipe when it is empty, "1" or "yes", but not when it is
  // "0" or not UTF-8. A non-UTF-8 CLICOLOR does not block forcing. TERM=dumb turns a terminal off
  // unless colour is forced, while any other TERM value, even an undecodable one, leaves the
  // terminal default.
  const std::vector<ColorCase> cases = {
      {{}, true, true},
      {{}, false, false},
      {{{"NO_COLOR", ""}}, true, false},
      {{{"NO_COLOR", not_utf8}}, true, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", not_utf8}}, false, false},
      {{{"CLICOLOR", not_utf8}, {"CLICOLOR_FORCE", "yes"}}, false, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"TERM", "xterm-256color"}}, true, true},
      {{{"TERM", not_utf8}}, true, true},
  };
  for (const ColorCase& c : cases) {
    // Stands in for the real environment: nullopt for a name absent from the row, else the stored
    // text, so an empty value still counts as set.
    const auto env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string shown;
    // Lists the row's variables in the failure message so a failing row can be found.
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(color_decision(env, c.terminal), c.want) << shown << (c.terminal ? "terminal" : "pipe");
  }
}

// With colour on, dim, bold and heading end with the full reset 0m, while green and table_rule end
// with the default-foreground reset 39m. With colour off the text comes back bare, except heading,
// which gets a "## " prefix.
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

// field_value colours the text only when the key is a status key and its value is a known status
// string, in bold and the status's colour. An unknown word, a non-string value or a key such as
// title leaves the text plain.
TEST(Palette, FieldValueColoursKnownStatusStringsOnly) {
  const Palette on(true);
  EXPECT_EQ(on.field_value("conclusion", "TIMED_OUT", "t"), "\x1b[38;5;9m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("state", "queued", "t"), "\x1b[38;5;11m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("status", "running", "t"), "\x1b[38;5;14m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("status", "skipped", "t"), "\x1b[38;5;8m\x1b[1mt\x1b[0m");
  EXPECT_EQ(on.field_value("state", "weird_state", "t"), "t");
  EXPECT_EQ(on.field_value("state", 1, "t"), "t");
  EXPECT_EQ(on.field_value("title", "open", "t"), "t");
}

// Reads an OSC 11 reply of the form rgb:R/G/B, ended by ST or BEL and possibly followed by another
// reply, as a relative luminance from 0 to 1.
TEST(LumaOfColorAnswer, ReadsTheOsc11Colour) {
  EXPECT_DOUBLE_EQ(*luma_of_color_answer("\x1b]11;rgb:ffff/ffff/ffff\x1b\\"), 1.0);
  EXPECT_DOUBLE_EQ(*luma_of_color_answer("\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;c"), 0.0);
  // Each component is scaled to the maximum for its own digit count, so ff and f both mean full.
  // Pure red therefore gives its weight 0.2126, and pure green 0.7152.
  EXPECT_NEAR(*luma_of_color_answer("\x1b]11;rgb:ff/00/00\x07"), 0.2126, 1e-9);
  EXPECT_NEAR(*luma_of_color_answer("\x1b]11;rgb:0/f/0\x07"), 0.7152, 1e-9);
  // A reply with no OSC 11 part, only two components, or a five-digit component gives no value.
  EXPECT_FALSE(luma_of_color_answer("\x1b[?62;c"));
  EXPECT_FALSE(luma_of_color_answer("\x1b]11;rgb:ffff/ffff\x07"));
  EXPECT_FALSE(luma_of_color_answer("\x1b]11;rgb:fffff/0/0\x07"));
}

}  // namespace
}  // namespace ombrel_cli
