/*
 * Resolves the viewer's colour theme from a name. Each built-in palette is a constant table of
 * Theme::kSlotCount colours in Theme's slot order, and kPalettes maps every accepted name, aliases
 * included, either to such a table or to a mode whose Theme::defaults are used.
 * normalize_palette_name folds the user's text and palette_named looks it up. choose_palette takes
 * the name from the option or the environment and builds a warning for unknown names.
 * install_viewer_theme runs this once at start-up and offers the result to the shared theme.
 */
#include "command/diff/palettes.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

using namespace color_table;

// One built-in palette: its mode and one colour per Theme slot, given in slot order. The
// slot-by-slot test checks every entry against its expected colour.
struct PaletteData {
  ThemeMode mode;
  std::array<term::Color, Theme::kSlotCount> slots;
};

// Slot order as in Theme (0 syntax_comment ... 48 search_current_fg).
// mocha
constexpr PaletteData kMocha{ThemeMode::Dark, {
    H(0x6c7086), H(0xcba6f7), H(0xa6e3a1), H(0xfab387), H(0x89b4fa), H(0x94e2d5), H(0xf9e2af),
    H(0xf38ba8), H(0x74c7ec), H(0xfab387), H(0x89dceb), H(0xa6e3a1), H(0x89b4fa), H(0xf5c2e7),
    H(0xa6adc8), H(0xcdd6f4), H(0x1e2823), H(0x284632), H(0xa6e3a1), H(0x2d1e23), H(0x462832),
    H(0xf38ba8), H(0x1e1e2e), H(0x45475a), H(0x325a3c), H(0x64323c), H(0x89b4fa), H(0x45475a),
    H(0xcdd6f4), H(0xa6adc8), H(0x6c7086), H(0x585b70), H(0x181825), H(0x313244), H(0x89b4fa),
    H(0xa6e3a1), H(0xf9e2af), H(0xf38ba8), H(0xa6e3a1), H(0xf38ba8), H(0x89b4fa), H(0x1e1e2e),
    H(0xf9e2af), H(0xa6e3a1), H(0xf9e2af), H(0xf9e2af), H(0x1e1e2e), H(0xfab387), H(0x1e1e2e),
}};

// latte
constexpr PaletteData kLatte{ThemeMode::Light, {
    H(0x8c8fa1), H(0x8839ef), H(0x40a02b), H(0xfe640b), H(0x1e66f5), H(0x179299), H(0xdf8e1d),
    H(0xd20f39), H(0x209fb5), H(0xfe640b), H(0x04a5e5), H(0x40a02b), H(0x1e66f5), H(0xea76cb),
    H(0x5c5f77), H(0x4c4f69), H(0xe6faeb), H(0xbeebc8), H(0x40a02b), H(0xffebeb), H(0xfac8c8),
    H(0xd20f39), H(0xeff1f5), H(0xbcc0cc), H(0xa0e6b4), H(0xffb4b4), H(0x1e66f5), H(0xbcc0cc),
    H(0x4c4f69), H(0x5c5f77), H(0x8c8fa1), H(0x8c8fa1), H(0xe6e9ef), H(0xccd0da), H(0x1e66f5),
    H(0x40a02b), H(0xdf8e1d), H(0xd20f39), H(0x40a02b), H(0xd20f39), H(0x1e66f5), A(15),
    H(0xdf8e1d), H(0x40a02b), H(0xdf8e1d), H(0xdf8e1d), A(15), H(0xfe640b), A(15),
}};

// dracula
constexpr PaletteData kDracula{ThemeMode::Dark, {
    H(0x6272a4), H(0xff79c6), H(0xf1fa8c), H(0xbd93f9), H(0x50fa7b), H(0x8be9fd), H(0x8be9fd),
    H(0xffb86c), H(0xf8f8f2), H(0xffb86c), H(0xff79c6), H(0xff79c6), H(0x50fa7b), H(0xffb86c),
    H(0xf8f8f2), H(0xf8f8f2), H(0x233228), H(0x285032), H(0x50fa7b), H(0x322328), H(0x502832),
    H(0xff5555), H(0x282a36), H(0x44475a), H(0x32643c), H(0x64323c), H(0xbd93f9), H(0x44475a),
    H(0xf8f8f2), H(0xbd93f9), H(0x6272a4), H(0x6272a4), H(0x21222c), H(0x44475a), H(0xbd93f9),
    H(0x50fa7b), H(0xffb86c), H(0xff5555), H(0x50fa7b), H(0xff5555), H(0xbd93f9), H(0x282a36),
    H(0xf1fa8c), H(0x50fa7b), H(0xffb86c), H(0xf1fa8c), H(0x282a36), H(0xffb86c), H(0x282a36),
}};

// nord
constexpr PaletteData kNord{ThemeMode::Dark, {
    H(0x4c566a), H(0x81a1c1), H(0xa3be8c), H(0xb48ead), H(0x88c0d0), H(0x8fbcbb), H(0xebcb8b),
    H(0xbf616a), H(0xd8dee9), H(0xd08770), H(0x81a1c1), H(0x81a1c1), H(0x88c0d0), H(0xd08770),
    H(0xd8dee9), H(0xeceff4), H(0x283732), H(0x324b3c), H(0xa3be8c), H(0x372d32), H(0x4b373c),
    H(0xbf616a), H(0x2e3440), H(0x3b4252), H(0x3c644b), H(0x6e4146), H(0x88c0d0), H(0x3b4252),
    H(0xeceff4), H(0xd8dee9), H(0x4c566a), H(0x4c566a), H(0x3b4252), H(0x434c5e), H(0x88c0d0),
    H(0xa3be8c), H(0xebcb8b), H(0xbf616a), H(0xa3be8c), H(0xbf616a), H(0x88c0d0), H(0x2e3440),
    H(0xebcb8b), H(0xa3be8c), H(0xebcb8b), H(0xebcb8b), H(0x2e3440), H(0xd08770), H(0x2e3440),
}};

// gruvbox-dark
constexpr PaletteData kGruvboxDark{ThemeMode::Dark, {
    H(0x928374), H(0xfb4934), H(0xb8bb26), H(0xd3869b), H(0xb8bb26), H(0x8ec07c), H(0xfabd2f),
    H(0xfe8019), H(0xebdbb2), H(0xfe8019), H(0xfb4934), H(0x8ec07c), H(0x83a598), H(0xfe8019),
    H(0xebdbb2), H(0xebdbb2), H(0x283223), H(0x3c5032), H(0xb8bb26), H(0x372323), H(0x553232),
    H(0xfb4934), H(0x282828), H(0x3c3836), H(0x466437), H(0x733732), H(0xfabd2f), H(0x504945),
    H(0xebdbb2), H(0xd5c4a1), H(0x928374), H(0x7c6f64), H(0x32302f), H(0x504945), H(0xfabd2f),
    H(0xb8bb26), H(0xfabd2f), H(0xfb4934), H(0xb8bb26), H(0xfb4934), H(0xfabd2f), H(0x282828),
    H(0xfabd2f), H(0xb8bb26), H(0xfabd2f), H(0xfabd2f), H(0x282828), H(0xfe8019), H(0x282828),
}};

// gruvbox-light
constexpr PaletteData kGruvboxLight{ThemeMode::Light, {
    H(0x928374), H(0xcc241d), H(0x98971a), H(0xb16286), H(0x98971a), H(0x689d6a), H(0xd79921),
    H(0xd65d0e), H(0x3c3836), H(0xd65d0e), H(0xcc241d), H(0x689d6a), H(0x458588), H(0xd65d0e),
    H(0x3c3836), H(0x3c3836), H(0xebfae6), H(0xc8e6be), H(0x98971a), H(0xfff0eb), H(0xfad2c8),
    H(0xcc241d), H(0xfbf1c7), H(0xd5c4a1), H(0xb4eba5), H(0xffc3b4), H(0x458588), H(0xd5c4a1),
    H(0x3c3836), H(0x504945), H(0x928374), H(0x928374), H(0xebdbb2), H(0xd5c4a1), H(0x458588),
    H(0x98971a), H(0xd79921), H(0xcc241d), H(0x98971a), H(0xcc241d), H(0x458588), A(15),
    H(0xd79921), H(0x98971a), H(0xd79921), H(0xd79921), A(15), H(0xd65d0e), A(15),
}};

// one-dark
constexpr PaletteData kOneDark{ThemeMode::Dark, {
    H(0x5c6370), H(0xc678dd), H(0x98c379), H(0xd19a66), H(0x61afef), H(0x56b6c2), H(0xe5c07b),
    H(0xe06c75), H(0xabb2bf), H(0xd19a66), H(0xc678dd), H(0xe06c75), H(0xd19a66), H(0xd19a66),
    H(0xabb2bf), H(0xabb2bf), H(0x233228), H(0x325037), H(0x98c379), H(0x322326), H(0x503237),
    H(0xe06c75), H(0x282c34), H(0x3e4451), H(0x376441), H(0x6e373c), H(0x61afef), H(0x3e4451),
    H(0xabb2bf), H(0x989fac), H(0x5c6370), H(0x4c5263), H(0x21252b), H(0x3e4451), H(0x61afef),
    H(0x98c379), H(0xe5c07b), H(0xe06c75), H(0x98c379), H(0xe06c75), H(0x61afef), H(0x282c34),
    H(0xe5c07b), H(0x98c379), H(0xe5c07b), H(0xe5c07b), H(0x282c34), H(0xd19a66), H(0x282c34),
}};

// solarized-dark
constexpr PaletteData kSolarizedDark{ThemeMode::Dark, {
    H(0x586e75), H(0x859900), H(0x2aa198), H(0x6c71c4), H(0x268bd2), H(0xd33682), H(0xb58900),
    H(0xcb4b16), H(0x93a1a1), H(0xcb4b16), H(0x859900), H(0x268bd2), H(0x2aa198), H(0xcb4b16),
    H(0x839496), H(0x839496), H(0x003232), H(0x00463c), H(0x859900), H(0x321e1e), H(0x462828),
    H(0xdc322f), H(0x002b36), H(0x073642), H(0x14554b), H(0x64322d), H(0x268bd2), H(0x586e75),
    H(0x839496), H(0x93a1a1), H(0x586e75), H(0x586e75), H(0x073642), H(0x586e75), H(0x268bd2),
    H(0x859900), H(0xb58900), H(0xdc322f), H(0x859900), H(0xdc322f), H(0x268bd2), H(0x002b36),
    H(0xb58900), H(0x859900), H(0xb58900), H(0xb58900), H(0x002b36), H(0xcb4b16), H(0x002b36),
}};

// solarized-light
constexpr PaletteData kSolarizedLight{ThemeMode::Light, {
    H(0x93a1a1), H(0x859900), H(0x2aa198), H(0x6c71c4), H(0x268bd2), H(0xd33682), H(0xb58900),
    H(0xcb4b16), H(0x586e75), H(0xcb4b16), H(0x859900), H(0x268bd2), H(0x2aa198), H(0xcb4b16),
    H(0x657b83), H(0x657b83), H(0xe6faeb), H(0xc8ebd2), H(0x859900), H(0xfff0ee), H(0xfad2cd),
    H(0xdc322f), H(0xfdf6e3), H(0xeee8d5), H(0xafebbe), H(0xffbeb9), H(0x268bd2), H(0x93a1a1),
    H(0x657b83), H(0x586e75), H(0x93a1a1), H(0x93a1a1), H(0xeee8d5), H(0x93a1a1), H(0x268bd2),
    H(0x859900), H(0xb58900), H(0xdc322f), H(0x859900), H(0xdc322f), H(0x268bd2), A(15),
    H(0xb58900), H(0x859900), H(0xb58900), H(0xb58900), A(15), H(0xcb4b16), A(15),
}};

// Exactly one of defaults and data is meant to be set. palette_named tests defaults first and only
// then dereferences data, so every entry without defaults needs a non-null data.
struct NamedPalette {
  std::string_view name;
  std::optional<ThemeMode> defaults;  // the default colours of a mode
  const PaletteData* data;
};

// Names here must already be in normalised form (lower case, '-' rather than '_'), because they
// are compared with normalised text. Aliases point at the same table, so "onedark" and "one-dark"
// give equal themes.
constexpr NamedPalette kPalettes[] = {
    {"dark", ThemeMode::Dark, nullptr},
    {"default-dark", ThemeMode::Dark, nullptr},
    {"light", ThemeMode::Light, nullptr},
    {"default-light", ThemeMode::Light, nullptr},
    {"mocha", std::nullopt, &kMocha},
    {"catppuccin-mocha", std::nullopt, &kMocha},
    {"latte", std::nullopt, &kLatte},
    {"catppuccin-latte", std::nullopt, &kLatte},
    {"dracula", std::nullopt, &kDracula},
    {"nord", std::nullopt, &kNord},
    {"gruvbox-dark", std::nullopt, &kGruvboxDark},
    {"gruvbox-light", std::nullopt, &kGruvboxLight},
    {"onedark", std::nullopt, &kOneDark},
    {"one-dark", std::nullopt, &kOneDark},
    {"solarized-dark", std::nullopt, &kSolarizedDark},
    {"solarized-light", std::nullopt, &kSolarizedLight},
};

// This text is used only in the warning. It names one spelling per palette and is not derived from
// kPalettes, so a new palette has to be added to both.
constexpr std::string_view kValidNames =
    "default-dark, default-light, catppuccin-mocha, catppuccin-latte, dracula, nord, gruvbox-dark, "
    "gruvbox-light, one-dark, solarized-dark, solarized-light";

}  // namespace

// Lower-casing can change the byte length ("İ" becomes two code points), so '_' is replaced
// afterwards, on the result. Working byte by byte is sound because an ASCII byte never occurs
// inside a multi-byte UTF-8 sequence. "One_Dark" gives "one-dark".
std::string normalize_palette_name(std::string_view name) {
  std::string out = unicode_lower(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Linear scan with exact comparison and no trimming, so " nord" matches no entry. Default entries
// build a fresh Theme::defaults for their mode; the others build a theme from the table's mode and
// slots.
std::optional<Theme> palette_named(std::string_view normalized) {
  for (const NamedPalette& p : kPalettes) {
    if (p.name != normalized) continue;
    if (p.defaults) return Theme::defaults(*p.defaults);
    return Theme::from_slots(p.data->mode, p.data->slots);
  }
  return std::nullopt;
}

// An option wins even when it names nothing, and the environment is then not read. The variable
// counts only when there is no option.
PaletteChoice choose_palette(const std::optional<std::string>& option, const EnvReader& env) {
  std::optional<std::string> name = option;
  if (!name) {
    name = env("OMBREL_CLI_THEME");
    if (name && check_utf8(*name)) name.reset();
  }
  // Neither source gave a name: there is no theme and no warning, so the caller uses the detected
  // default.
  if (!name) return {};
  if (auto theme = palette_named(normalize_palette_name(*name))) return {std::move(theme), std::nullopt};
  // The warning quotes the name as given, not its normalised form, so ' Nord' keeps its blank and
  // its capital.
  return {std::nullopt, fmt::format("\x1b[33mwarning:\x1b[0m Unknown theme '{}'. Valid: {}\n", *name, kValidNames)};
}

// Returns at once when a theme is already set, so the environment is not read and no warning is
// printed. The lambda adapts std::getenv to EnvReader: it copies the value into a string and turns
// an unset variable into none.
void install_viewer_theme(const std::optional<std::string>& option) {
  if (theme::is_set()) return;
  const PaletteChoice choice = choose_palette(option, [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
  // The warning goes to standard error and is flushed at once, before the theme is offered.
  if (choice.warning) {
    std::fputs(choice.warning->c_str(), stderr);
    std::fflush(stderr);
  }
  // The conditional operator evaluates only the chosen branch, so detect_theme_mode runs only when
  // no palette was selected.
  theme::offer(choice.theme ? *choice.theme : Theme::defaults(detect_theme_mode()));
}

}  // namespace ombrel_cli
