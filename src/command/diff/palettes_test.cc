/*
 * Tests palette selection. A hand-written table gives every palette's colours as text tokens, and
 * describe_color turns each slot of the Theme that palette_named returns into the same form so the
 * two can be compared one by one. Other tests check that the default names equal Theme::defaults
 * and run choose_palette over a fake environment built by env_of for a set of option and variable
 * cases. The rest pin the exact warning text and check Unicode lower-casing.
 */
#include "command/diff/palettes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <fmt/format.h>

namespace ombrel_cli {
namespace {

// A colour written as the palette tables write it.
std::string describe_color(const term::Color& c) {
  // Maps each colour kind to the token form used in kPaletteTable. An RGB colour with r 0x6c, g
  // 0x70, b 0x86 prints as "#6c7086", because {:02x} pads each byte to two lower-case hex digits;
  // ANSI index 15 prints as "ANSI15".
  switch (c.kind) {
    case term::Color::Kind::Default: return "default";
    case term::Color::Kind::Ansi: return fmt::format("ANSI{}", c.index);
    case term::Color::Kind::Indexed: return fmt::format("indexed{}", c.index);
    case term::Color::Kind::Rgb: return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
  }
  // Reached only for a kind value outside the four enumerators.
  return {};
}

// One expected palette: the name it is looked up by, its mode, and its colours as blank-separated
// tokens.
struct PaletteRow {
  const char* name;
  ThemeMode mode;
  const char* slots;  // the 49 colours in slot order
};

// Every palette, slot by slot, as the palette tables give them.
const PaletteRow kPaletteTable[] = {
      {"dark", ThemeMode::Dark,
       "#6a737d #ff7b72 #a5d6ff #79c0ff #d2a8ff #56b6c2 #ffcb6b #ff7b72 #79c0ff #e6c07b "
       "#ff7b72 #7ee787 #79c0ff #ffa07a #c8c8c8 #e6e6e6 #233228 #285032 #8cc8a0 #322323 "
       "#502828 #c88c8c #282832 #373c46 #285537 #643232 ANSI6 ANSI8 #e6e6e6 #c8c8c8 "
       "#8c8ca0 ANSI8 default #323246 #b4b4dc ANSI2 ANSI3 ANSI1 #50c878 #f05050 "
       "ANSI6 ANSI0 ANSI3 ANSI2 ANSI3 #645014 #ffdc78 #ffa500 ANSI0"},
      {"light", ThemeMode::Light,
       "#6a737d #cf222e #0a3069 #0550ae #8250df #116329 #953800 #cf222e #0550ae #953800 "
       "#cf222e #116329 #0550ae #bf5700 #57606a #24292f #e6ffed #b4f0c8 #24643c #fff5f3 "
       "#ffd2cd #8c3c3c #f6f8fa #c8cdd4 #abf2bc #ffb8ae #0969da #d0d7de #24292f #57606a "
       "#8c959f #8c959f default #ddf4ff #0969da #1a7f37 #9a6700 #cf222e #1a7f37 #cf222e "
       "#0969da ANSI15 #9a6700 #1a7f37 #9a6700 #ffeb96 ANSI0 #ff8c00 ANSI0"},
      {"mocha", ThemeMode::Dark,
       "#6c7086 #cba6f7 #a6e3a1 #fab387 #89b4fa #94e2d5 #f9e2af #f38ba8 #74c7ec #fab387 "
       "#89dceb #a6e3a1 #89b4fa #f5c2e7 #a6adc8 #cdd6f4 #1e2823 #284632 #a6e3a1 #2d1e23 "
       "#462832 #f38ba8 #1e1e2e #45475a #325a3c #64323c #89b4fa #45475a #cdd6f4 #a6adc8 "
       "#6c7086 #585b70 #181825 #313244 #89b4fa #a6e3a1 #f9e2af #f38ba8 #a6e3a1 #f38ba8 "
       "#89b4fa #1e1e2e #f9e2af #a6e3a1 #f9e2af #f9e2af #1e1e2e #fab387 #1e1e2e"},
      {"latte", ThemeMode::Light,
       "#8c8fa1 #8839ef #40a02b #fe640b #1e66f5 #179299 #df8e1d #d20f39 #209fb5 #fe640b "
       "#04a5e5 #40a02b #1e66f5 #ea76cb #5c5f77 #4c4f69 #e6faeb #beebc8 #40a02b #ffebeb "
       "#fac8c8 #d20f39 #eff1f5 #bcc0cc #a0e6b4 #ffb4b4 #1e66f5 #bcc0cc #4c4f69 #5c5f77 "
       "#8c8fa1 #8c8fa1 #e6e9ef #ccd0da #1e66f5 #40a02b #df8e1d #d20f39 #40a02b #d20f39 "
       "#1e66f5 ANSI15 #df8e1d #40a02b #df8e1d #df8e1d ANSI15 #fe640b ANSI15"},
      {"dracula", ThemeMode::Dark,
       "#6272a4 #ff79c6 #f1fa8c #bd93f9 #50fa7b #8be9fd #8be9fd #ffb86c #f8f8f2 #ffb86c "
       "#ff79c6 #ff79c6 #50fa7b #ffb86c #f8f8f2 #f8f8f2 #233228 #285032 #50fa7b #322328 "
       "#502832 #ff5555 #282a36 #44475a #32643c #64323c #bd93f9 #44475a #f8f8f2 #bd93f9 "
       "#6272a4 #6272a4 #21222c #44475a #bd93f9 #50fa7b #ffb86c #ff5555 #50fa7b #ff5555 "
       "#bd93f9 #282a36 #f1fa8c #50fa7b #ffb86c #f1fa8c #282a36 #ffb86c #282a36"},
      {"nord", ThemeMode::Dark,
       "#4c566a #81a1c1 #a3be8c #b48ead #88c0d0 #8fbcbb #ebcb8b #bf616a #d8dee9 #d08770 "
       "#81a1c1 #81a1c1 #88c0d0 #d08770 #d8dee9 #eceff4 #283732 #324b3c #a3be8c #372d32 "
       "#4b373c #bf616a #2e3440 #3b4252 #3c644b #6e4146 #88c0d0 #3b4252 #eceff4 #d8dee9 "
       "#4c566a #4c566a #3b4252 #434c5e #88c0d0 #a3be8c #ebcb8b #bf616a #a3be8c #bf616a "
       "#88c0d0 #2e3440 #ebcb8b #a3be8c #ebcb8b #ebcb8b #2e3440 #d08770 #2e3440"},
      {"gruvbox-dark", ThemeMode::Dark,
       "#928374 #fb4934 #b8bb26 #d3869b #b8bb26 #8ec07c #fabd2f #fe8019 #ebdbb2 #fe8019 "
       "#fb4934 #8ec07c #83a598 #fe8019 #ebdbb2 #ebdbb2 #283223 #3c5032 #b8bb26 #372323 "
       "#553232 #fb4934 #282828 #3c3836 #466437 #733732 #fabd2f #504945 #ebdbb2 #d5c4a1 "
       "#928374 #7c6f64 #32302f #504945 #fabd2f #b8bb26 #fabd2f #fb4934 #b8bb26 #fb4934 "
       "#fabd2f #282828 #fabd2f #b8bb26 #fabd2f #fabd2f #282828 #fe8019 #282828"},
      {"gruvbox-light", ThemeMode::Light,
       "#928374 #cc241d #98971a #b16286 #98971a #689d6a #d79921 #d65d0e #3c3836 #d65d0e "
       "#cc241d #689d6a #458588 #d65d0e #3c3836 #3c3836 #ebfae6 #c8e6be #98971a #fff0eb "
       "#fad2c8 #cc241d #fbf1c7 #d5c4a1 #b4eba5 #ffc3b4 #458588 #d5c4a1 #3c3836 #504945 "
       "#928374 #928374 #ebdbb2 #d5c4a1 #458588 #98971a #d79921 #cc241d #98971a #cc241d "
       "#458588 ANSI15 #d79921 #98971a #d79921 #d79921 ANSI15 #d65d0e ANSI15"},
      {"one-dark", ThemeMode::Dark,
       "#5c6370 #c678dd #98c379 #d19a66 #61afef #56b6c2 #e5c07b #e06c75 #abb2bf #d19a66 "
       "#c678dd #e06c75 #d19a66 #d19a66 #abb2bf #abb2bf #233228 #325037 #98c379 #322326 "
       "#503237 #e06c75 #282c34 #3e4451 #376441 #6e373c #61afef #3e4451 #abb2bf #989fac "
       "#5c6370 #4c5263 #21252b #3e4451 #61afef #98c379 #e5c07b #e06c75 #98c379 #e06c75 "
       "#61afef #282c34 #e5c07b #98c379 #e5c07b #e5c07b #282c34 #d19a66 #282c34"},
      {"solarized-dark", ThemeMode::Dark,
       "#586e75 #859900 #2aa198 #6c71c4 #268bd2 #d33682 #b58900 #cb4b16 #93a1a1 #cb4b16 "
       "#859900 #268bd2 #2aa198 #cb4b16 #839496 #839496 #003232 #00463c #859900 #321e1e "
       "#462828 #dc322f #002b36 #073642 #14554b #64322d #268bd2 #586e75 #839496 #93a1a1 "
       "#586e75 #586e75 #073642 #586e75 #268bd2 #859900 #b58900 #dc322f #859900 #dc322f "
       "#268bd2 #002b36 #b58900 #859900 #b58900 #b58900 #002b36 #cb4b16 #002b36"},
      {"solarized-light", ThemeMode::Light,
       "#93a1a1 #859900 #2aa198 #6c71c4 #268bd2 #d33682 #b58900 #cb4b16 #586e75 #cb4b16 "
       "#859900 #268bd2 #2aa198 #cb4b16 #657b83 #657b83 #e6faeb #c8ebd2 #859900 #fff0ee "
       "#fad2cd #dc322f #fdf6e3 #eee8d5 #afebbe #ffbeb9 #268bd2 #93a1a1 #657b83 #586e75 "
       "#93a1a1 #93a1a1 #eee8d5 #93a1a1 #268bd2 #859900 #b58900 #dc322f #859900 #dc322f "
       "#268bd2 ANSI15 #b58900 #859900 #b58900 #b58900 ANSI15 #cb4b16 ANSI15"},
};

// Each row is looked up by its name directly, which works because the names are already
// normalised. The "dark" and "light" rows also pin the mode defaults.
TEST(Palettes, EveryPaletteSlotBySlot) {
  for (const PaletteRow& row : kPaletteTable) {
    SCOPED_TRACE(row.name);
    const std::optional<Theme> theme = palette_named(row.name);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->mode, row.mode);
    std::istringstream slots(row.slots);
    std::string expected;
    size_t n = 0;
    // Tokens are read with >>, so the way the string is split into pieces does not matter.
    while (slots >> expected) {
      // Stops a row with too many tokens before slot(n) is asked for an index past the last slot.
      ASSERT_LT(n, Theme::kSlotCount);
      EXPECT_EQ(describe_color(theme->slot(n)), expected) << "slot " << n << " " << Theme::slot_name(n);
      ++n;
    }
    // Catches a row with too few tokens, which the loop alone would accept.
    EXPECT_EQ(n, Theme::kSlotCount);
  }
}

// Besides checking equality with the mode defaults, checks the slot names at both ends of the
// order and that slots 35, 36 and 37 are consecutive objects within a Theme.
TEST(Palettes, DefaultPalettesAreTheModeDefaults) {
  EXPECT_EQ(palette_named("dark"), Theme::defaults(ThemeMode::Dark));
  EXPECT_EQ(palette_named("default-light"), Theme::defaults(ThemeMode::Light));
  EXPECT_EQ(Theme::slot_name(0), "syntax_comment");
  EXPECT_EQ(Theme::slot_name(48), "search_current_fg");
  const Theme t = Theme::defaults(ThemeMode::Dark);
  EXPECT_EQ(&t.slot(35) + 1, &t.slot(36)) << "the status slots stay adjacent";
  EXPECT_EQ(&t.slot(36) + 1, &t.slot(37));
}

// The map is captured by value, so the returned reader stays valid after the caller's map is gone.
// A name not in the map reads as unset.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Traced cases: "Solarized_Light" from the variable selects solarized-light, and a leading blank
// defeats the match and warns. The option "nord" beats the variable's "latte", and no option with
// no variable gives nothing and no warning. A variable that is not valid UTF-8 is dropped
// silently, while an empty variable still counts as a name and so warns.
TEST(Palettes, NamesAreNormalisedAndMatchedWhole) {
  struct Case {
    std::optional<std::string> option;
    std::map<std::string, std::string> env;
    std::optional<std::string> selects;  // none: the detected default
    bool warns;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{"OMBREL_CLI_THEME", "Solarized_Light"}}, "solarized-light", false},
      {std::nullopt, {{"OMBREL_CLI_THEME", "DRACULA"}}, "dracula", false},
      {"one_dark", {}, "one-dark", false},
      {"onedark", {}, "one-dark", false},
      {"ONE-DARK", {}, "one-dark", false},
      {"CATPPUCCIN_MOCHA", {}, "mocha", false},
      {" nord", {}, std::nullopt, true},
      {"nord", {{"OMBREL_CLI_THEME", "latte"}}, "nord", false},
      {std::nullopt, {}, std::nullopt, false},
      {std::nullopt, {{"OMBREL_CLI_THEME", "\xffnord"}}, std::nullopt, false},
      {std::nullopt, {{"OMBREL_CLI_THEME", ""}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Cases without an option all share the label "(no option)", so a failure there can be told
    // apart only by its env.
    SCOPED_TRACE(c.option.value_or("(no option)"));
    const PaletteChoice choice = choose_palette(c.option, env_of(c.env));
    if (c.selects) {
      // Compares against a lookup of the expected name, so this test needs no colour data of its
      // own.
      EXPECT_EQ(choice.theme, palette_named(*c.selects));
    } else {
      EXPECT_FALSE(choice.theme);
    }
    // Whether a warning is present is checked for every case, including those that select a
    // palette.
    EXPECT_EQ(choice.warning.has_value(), c.warns);
  }
}

// The name is echoed exactly as passed, with its leading blank and capital N, and the list is the
// fixed kValidNames text.
TEST(Palettes, AnUnknownNameWarnsWithTheNameAsGiven) {
  const PaletteChoice choice = choose_palette(" Nord", env_of({}));
  EXPECT_EQ(choice.warning,
            "\x1b[33mwarning:\x1b[0m Unknown theme ' Nord'. Valid: default-dark, default-light, catppuccin-mocha, "
            "catppuccin-latte, dracula, nord, gruvbox-dark, gruvbox-light, one-dark, solarized-dark, "
            "solarized-light\n");
}

// The mapping is full Unicode, not ASCII only: "É" lowers to "é", and "İ" lowers to "i" followed
// by U+0307, which is longer than the input.
TEST(Palettes, NormalisationLowersFullUnicode) {
  EXPECT_EQ(normalize_palette_name("ÉCLAIR_Dark"), "éclair-dark");
  EXPECT_EQ(normalize_palette_name("İ"), "i\u0307");
}

}  // namespace
}  // namespace ombrel_cli
