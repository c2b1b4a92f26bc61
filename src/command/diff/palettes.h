// The named palettes of the viewer, chosen by the theme option or by
// OMBREL_CLI_THEME.
//
// Names are matched after full Unicode lower-casing and "_" becoming "-",
// on the whole text (blanks are not trimmed): "dark"/"default-dark",
// "light"/"default-light", "mocha"/"catppuccin-mocha",
// "latte"/"catppuccin-latte", "dracula", "nord", "gruvbox-dark",
// "gruvbox-light", "onedark"/"one-dark", "solarized-dark",
// "solarized-light".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/diff/theme.h"
#include "display/color.h"

namespace ombrel_cli {

// The name as it is matched: lower-cased (full Unicode mapping), "_" to "-".
std::string normalize_palette_name(std::string_view name);

// The palette a normalised name selects; none for an unknown name.
std::optional<Theme> palette_named(std::string_view normalized);

// What the viewer's start-up decides before detection.
struct PaletteChoice {
  // The selected palette; none: use the detected default.
  std::optional<Theme> theme;
  // The line to write to standard error for a name that matches nothing:
  // yellow "warning:" (SGR 33, then SGR 0), a blank, "Unknown theme '{}'.
  // Valid: ..." with the name as given, and a line feed.
  std::optional<std::string> warning;
};

// The name is `option` when given (the variable is then not read), else
// OMBREL_CLI_THEME when set and UTF-8, else there is none.
PaletteChoice choose_palette(const std::optional<std::string>& option, const EnvReader& env);

// The viewer's start-up: unless THEME is already set, writes the warning of
// choose_palette (over the process environment) to standard error, falls
// back to Theme::defaults(detect_theme_mode()) without a palette, and
// offers the result to THEME.
void install_viewer_theme(const std::optional<std::string>& option);

}  // namespace ombrel_cli
