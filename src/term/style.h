// Colours and text styles of the terminal layer, and their SGR sequences.
//
// A Color is the terminal's own default, one of the 16 palette colours
// (drawn with SGR 30-37/90-97 and 40-47/100-107), an index of the 256-colour
// palette (38;5;n / 48;5;n) or a 24-bit RGB triple (38;2;r;g;b /
// 48;2;r;g;b). The four kinds stay distinct even where they name the same
// shade.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel_cli::term {

struct Color {
  enum class Kind : uint8_t { Default, Ansi, Indexed, Rgb };
  Kind kind = Kind::Default;
  // The palette index for Ansi (0-15) and Indexed (0-255).
  uint8_t index = 0;
  uint8_t r = 0, g = 0, b = 0;

  static constexpr Color default_color() { return {}; }
  static constexpr Color ansi(uint8_t n) { return {Kind::Ansi, static_cast<uint8_t>(n & 15), 0, 0, 0}; }
  static constexpr Color indexed(uint8_t n) { return {Kind::Indexed, n, 0, 0, 0}; }
  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }
  // From 0xRRGGBB.
  static constexpr Color hex(uint32_t v) {
    return rgb(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The 16 palette colours by their usual names.
namespace ansi {
inline constexpr Color kBlack = Color::ansi(0);
inline constexpr Color kRed = Color::ansi(1);
inline constexpr Color kGreen = Color::ansi(2);
inline constexpr Color kYellow = Color::ansi(3);
inline constexpr Color kBlue = Color::ansi(4);
inline constexpr Color kMagenta = Color::ansi(5);
inline constexpr Color kCyan = Color::ansi(6);
inline constexpr Color kGray = Color::ansi(7);
inline constexpr Color kDarkGray = Color::ansi(8);
inline constexpr Color kWhite = Color::ansi(15);
}  // namespace ansi

// Bits of the text modifiers a cell can carry.
enum Modifier : uint8_t {
  kNoModifier = 0,
  kBold = 1,
  kDim = 2,
  kItalic = 4,
};

// What a cell is drawn with: both colours and the modifiers.
struct CellStyle {
  Color fg{};
  Color bg{};
  uint8_t modifiers = kNoModifier;

  friend constexpr bool operator==(const CellStyle&, const CellStyle&) = default;
};

// A change to a cell's style: colours that are given replace the cell's,
// modifiers in `add` are switched on and those in `remove` off.
struct Style {
  std::optional<Color> fg{};
  std::optional<Color> bg{};
  uint8_t add = kNoModifier;
  uint8_t remove = kNoModifier;

  static Style fg_only(Color c) { return Style{.fg = c}; }
  Style with_fg(Color c) const {
    Style s = *this;
    s.fg = c;
    return s;
  }
  Style with_bg(Color c) const {
    Style s = *this;
    s.bg = c;
    return s;
  }
  Style with(uint8_t modifiers) const {
    Style s = *this;
    s.add |= modifiers;
    s.remove &= static_cast<uint8_t>(~modifiers);
    return s;
  }

  // `other` laid over this one: its colours win where given.
  Style patched(const Style& other) const;
  // This style laid over a cell's style.
  CellStyle apply_to(CellStyle cell) const;

  friend bool operator==(const Style&, const Style&) = default;
};

// Appends the SGR sequence that draws with `style` from a reset state:
// ESC "[0", then the modifiers (1 bold, 2 dim, 3 italic), the foreground
// and the background (default colours write nothing), then "m".
// ESC[0;1;38;2;255;0;0;44m is bold red text on palette blue.
void append_sgr(std::string& out, const CellStyle& style);

// The foreground SGR of one colour alone, without ESC "[" and "m":
// "39", "31", "91", "38;5;208", "38;2;1;2;3".
void append_fg_params(std::string& out, Color c);
void append_bg_params(std::string& out, Color c);

}  // namespace ombrel_cli::term
