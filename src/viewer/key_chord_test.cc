// Which key presses a chord takes.
#include "viewer/key_chord.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Each KeyEvent below differs from the bare 'm' only in its modifiers, so every case tests one
// modifier rule against `matches`.
TEST(KeyChord, ModifierRules) {
  const KeyEvent m = KeyEvent::character(U'm');
  const KeyEvent shift_m = KeyEvent::character(U'm', term::kShift);
  const KeyEvent ctrl_m = KeyEvent::character(U'm', term::kControl);
  const KeyEvent ctrl_shift_m = KeyEvent::character(U'm', term::kControl | term::kShift);
  const KeyEvent ctrl_alt_m = KeyEvent::character(U'm', term::kControl | term::kAlt);
  const KeyEvent meta_m = KeyEvent::character(U'm', term::kMeta);
  const KeyEvent super_m = KeyEvent::character(U'm', term::kSuper);
  struct Case {
    const char* name;
    KeyChord chord;
    KeyEvent key;
    bool want;
  };
  // Example: ctrl(U'm') masks Control, Alt and Super and wants Control only. Control+Alt+m masks
  // to Control|Alt, which is not Control, so it is refused. with(U'm', kControl) masks only
  // Control and gets Control from the same key, so it matches.
  const Case cases[] = {
      {"plain takes the bare key", chord::plain(U'm'), m, true},
      {"plain lets Shift pass", chord::plain(U'm'), shift_m, true},
      {"plain lets Meta pass", chord::plain(U'm'), meta_m, true},
      {"plain refuses Control", chord::plain(U'm'), ctrl_m, false},
      {"plain refuses Super", chord::plain(U'm'), super_m, false},
      {"plain is one character", chord::plain(U'm'), KeyEvent::character(U'n'), false},
      {"shifted wants Shift", chord::shifted(U'm'), m, false},
      {"shifted takes Shift", chord::shifted(U'm'), shift_m, true},
      {"shifted refuses Control", chord::shifted(U'm'), ctrl_shift_m, false},
      {"ctrl takes Control", chord::ctrl(U'm'), ctrl_m, true},
      {"ctrl lets Shift pass", chord::ctrl(U'm'), ctrl_shift_m, true},
      {"ctrl refuses Alt beside it", chord::ctrl(U'm'), ctrl_alt_m, false},
      {"ctrl wants Control", chord::ctrl(U'm'), m, false},
      {"with takes Control among others", chord::with(U'm', term::kControl), ctrl_alt_m, true},
      {"with wants its modifier", chord::with(U'm', term::kControl), shift_m, false},
      {"any takes every modifier", chord::any(U'm'), ctrl_alt_m, true},
      {"exactly refuses Shift", chord::exactly(U'm'), shift_m, false},
      {"exactly takes its modifiers", chord::exactly(U'm', term::kControl), ctrl_m, true},
      {"a key code is no character", chord::plain(KeyCode::Enter), m, false},
      {"a key code takes its key", chord::plain(KeyCode::Enter), KeyEvent::key(KeyCode::Enter, term::kShift), true},
      {"a key code refuses Alt", chord::plain(KeyCode::Enter), KeyEvent::key(KeyCode::Enter, term::kAlt), false},
      {"any key code with Alt", chord::with(KeyCode::Backspace, term::kAlt),
       KeyEvent::key(KeyCode::Backspace, term::kAlt | term::kControl), true},
  };
  // The case name goes into the failure message, so a failing rule shows which one broke.
  for (const Case& c : cases) EXPECT_EQ(c.chord.matches(c.key), c.want) << c.name;
}

// Order decides: Shift+m matches both `shifted` and `plain`, and the first row wins. Control+m is
// refused by both `plain` rows because Control is in their mask, so it falls through to `any`.
TEST(KeyChord, FirstBindingWins) {
  constexpr KeyBinding<int> kMap[] = {
      {chord::shifted(U'm'), 1, "shift+m"},
      {chord::plain(U'm'), 2, "m"},
      {chord::any(U'm'), 3},
  };
  // The span is built explicitly because `find_binding` cannot deduce Action from an array through
  // a conversion to span.
  const std::span<const KeyBinding<int>> map(kMap);
  EXPECT_EQ(find_binding(map, KeyEvent::character(U'm', term::kShift))->action, 1);
  EXPECT_EQ(find_binding(map, KeyEvent::character(U'm'))->action, 2);
  EXPECT_EQ(find_binding(map, KeyEvent::character(U'm', term::kControl))->action, 3);
  // A key no row accepts gives null, which callers must check before using `->action`.
  EXPECT_EQ(find_binding(map, KeyEvent::character(U'n')), nullptr);
}

}  // namespace
}  // namespace ombrel_cli
