// What the terminal reports: key presses, mouse actions and size changes.
#pragma once

#include <cstdint>
#include <variant>

namespace ombrel_cli::term {

// Modifier bits of keys and mouse events; the values are those of the
// keyboard protocols' "modifier value less one".
enum KeyModifier : uint8_t {
  kNoKeyModifier = 0,
  kShift = 1,
  kAlt = 2,
  kControl = 4,
  kSuper = 8,
  kMeta = 32,
};

enum class KeyCode : uint8_t {
  Char,  // the character is in KeyEvent::ch
  Enter,
  Tab,
  BackTab,  // Shift+Tab (CSI Z), always with kShift
  Backspace,
  Esc,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F,  // a function key; its number is KeyEvent::function
};

enum class KeyKind : uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;         // for KeyCode::Char
  uint8_t function = 0;    // for KeyCode::F: 1 to 24
  uint8_t modifiers = kNoKeyModifier;
  KeyKind kind = KeyKind::Press;

  static constexpr KeyEvent character(char32_t c, uint8_t mods = kNoKeyModifier) {
    return {KeyCode::Char, c, 0, mods, KeyKind::Press};
  }
  static constexpr KeyEvent key(KeyCode code, uint8_t mods = kNoKeyModifier) {
    return {code, 0, 0, mods, KeyKind::Press};
  }
  // True for the character `c` with exactly the modifiers `mods`.
  constexpr bool is(char32_t c, uint8_t mods = kNoKeyModifier) const {
    return code == KeyCode::Char && ch == c && modifiers == mods;
  }
  constexpr bool is(KeyCode c, uint8_t mods = kNoKeyModifier) const { return code == c && modifiers == mods; }

  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class MouseButton : uint8_t { Left, Middle, Right, None };

enum class MouseKind : uint8_t {
  Down,
  Up,
  Drag,   // moved with `button` held
  Moved,  // moved with no button held (button None)
  ScrollUp,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
};

// Cells count from 0 at the top-left corner.
struct MouseEvent {
  MouseKind kind = MouseKind::Moved;
  MouseButton button = MouseButton::None;
  uint16_t column = 0;
  uint16_t row = 0;
  uint8_t modifiers = kNoKeyModifier;  // kShift, kAlt, kControl

  friend constexpr bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The terminal's new size in cells.
struct ResizeEvent {
  uint16_t columns = 0;
  uint16_t rows = 0;

  friend constexpr bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent>;

}  // namespace ombrel_cli::term
