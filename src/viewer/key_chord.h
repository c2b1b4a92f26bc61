// Key maps of the viewer and its dialogs: a chord names a key and the
// modifiers it must (or may) carry; a map is a table of chords and what
// they do, looked up first match first.
//
//   constexpr KeyBinding<Command> kKeys[] = {{chord::plain(U'q'), quit, "q"}};
//   if (const auto* b = find_binding(kKeys, key)) b->action(...);
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "term/event.h"

namespace ombrel_cli {

struct KeyChord {
  term::KeyCode code = term::KeyCode::Char;
  char32_t ch = 0;  // for KeyCode::Char
  // The key matches when its modifiers, masked by `mask`, equal `mods`;
  // modifiers outside the mask may be anything.
  uint8_t mask = 0;
  uint8_t mods = 0;

  constexpr bool matches(const term::KeyEvent& key) const {
    return key.code == code && (code != term::KeyCode::Char || key.ch == ch) && (key.modifiers & mask) == mods;
  }
};

namespace chord {

// The modifiers that make a key a command rather than text: Shift only
// picks the character.
inline constexpr uint8_t kCommandMods = term::kControl | term::kAlt | term::kSuper;

// The character with no Control, Alt or Super (Shift and Meta free).
constexpr KeyChord plain(char32_t c) { return {term::KeyCode::Char, c, kCommandMods, 0}; }
constexpr KeyChord plain(term::KeyCode k) { return {k, 0, kCommandMods, 0}; }
// As plain, with Shift held.
constexpr KeyChord shifted(char32_t c) { return {term::KeyCode::Char, c, kCommandMods | term::kShift, term::kShift}; }
// The character with Control the one command modifier (Shift free).
constexpr KeyChord ctrl(char32_t c) { return {term::KeyCode::Char, c, kCommandMods, term::kControl}; }
// The key whatever the modifiers.
constexpr KeyChord any(char32_t c) { return {term::KeyCode::Char, c, 0, 0}; }
constexpr KeyChord any(term::KeyCode k) { return {k, 0, 0, 0}; }
// The key with `mod` held, whatever else is.
constexpr KeyChord with(char32_t c, uint8_t mod) { return {term::KeyCode::Char, c, mod, mod}; }
constexpr KeyChord with(term::KeyCode k, uint8_t mod) { return {k, 0, mod, mod}; }
// The key with exactly the modifiers `mods`.
constexpr KeyChord exactly(char32_t c, uint8_t mods = 0) { return {term::KeyCode::Char, c, 0xff, mods}; }
constexpr KeyChord exactly(term::KeyCode k, uint8_t mods = 0) { return {k, 0, 0xff, mods}; }

}  // namespace chord

// One row of a key map: the chord, what it does, and the key's name as the
// keybindings help shows it (empty where the help does not list it).
template <class Action>
struct KeyBinding {
  KeyChord chord;
  Action action;
  std::string_view label = {};
};

// The first binding of `map` whose chord matches the key; null when none.
template <class Action>
const KeyBinding<Action>* find_binding(std::span<const KeyBinding<Action>> map, const term::KeyEvent& key) {
  for (const KeyBinding<Action>& b : map) {
    if (b.chord.matches(key)) return &b;
  }
  return nullptr;
}

}  // namespace ombrel_cli
