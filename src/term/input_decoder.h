// Turns the bytes a terminal sends into events, one at a time.
//
// A pure function of the bytes (no terminal needed), so that every input
// can be tested and fuzzed. What is understood:
//   - UTF-8 characters; an upper-case ASCII letter carries kShift.
//   - C0 controls as Control+letter: 0x01-0x1A are Control+"a" to "z" except
//     Tab (0x09) and Enter (0x0D); 0x08 is Control+"h", 0x0A Control+"j";
//     0x00 is Control+" ", 0x1C-0x1F Control+"4" to "7"; 0x7F is Backspace.
//   - ESC before a key adds kAlt (ESC "x" is Alt+"x"); an ESC with nothing
//     after it is the Esc key, and so is the first of two ESCs.
//   - CSI and SS3 keys: arrows, Home, End, F1-F4 (CSI A-D, H, F, P-S and
//     their SS3 forms), CSI n "~" keys (Insert, Delete, PageUp, PageDown,
//     Home, End, F1-F12), each with an optional "1;m" modifier parameter
//     (m - 1: shift 1, alt 2, control 4, super 8); CSI Z is Shift+Tab.
//   - CSI code[;m[:kind]] "u" (the keyboard-enhancement form): the key of
//     that code point (9 Tab, 13 Enter, 27 Esc, 127 Backspace), modifiers
//     m - 1 with the lock and other bits ignored, kind 1 press, 2 repeat,
//     3 release.
//   - Mouse reports in the SGR (CSI < b;x;y M/m), urxvt (CSI b;x;y M) and
//     X10 (CSI M and three bytes) encodings: press, release, drag, motion
//     and the wheel in four directions, with Shift, Alt and Control;
//     positions count from 0.
//   - Replies to what this program asks the terminal, dropped whole at any
//     time, so that a late one never reaches a key handler: OSC replies
//     (ESC "]" and a digit, up to BEL or ESC "\"), status reports (CSI ...
//     "n"), keyboard-flag reports (CSI "?" ... "u"), device attributes (CSI
//     "?" ... "c", CSI ">" ... "c") and cursor-position reports (CSI row;col
//     "R" with a row above 1). CSI "1;m" "R" stays modified F3, whose form
//     a report on row 1 shares: this program never asks where the cursor
//     is, so such a report is far less likely than the key. ESC "]" with
//     nothing after it stays Alt+"]".
// Other well-formed sequences (focus reports, unknown keys) are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.h"

namespace ombrel_cli::term {

struct Decoded {
  enum class Status {
    Event,     // `event` holds the event of the first `length` bytes
    Skipped,   // the first `length` bytes give no event (unknown or bad input)
    NeedMore,  // the bytes end inside a sequence that may still complete
  };
  Status status = Status::NeedMore;
  Event event{};
  size_t length = 0;
  // With NeedMore: the bytes so far can only be a sequence still arriving
  // (past the point where they could be keys typed one after another), so a
  // reader may wait longer for its rest than it waits to tell a lone ESC
  // from Alt and a key.
  bool sequence_begun = false;
};

// Decodes the event at the start of `bytes` (which must not be empty).
// When `more_may_follow` is false, the bytes are all there is for now: an
// unfinished sequence is decided as far as it goes (a lone ESC is Esc; an
// unfinished escape sequence is skipped), so NeedMore never comes back.
Decoded decode_input(std::string_view bytes, bool more_may_follow);

struct PendingDecode {
  std::vector<Event> events;
  bool sequence_begun = false;  // of what stays pending (Decoded::sequence_begun)
};

// Decodes what a reader holds from its start as far as it goes and removes
// the bytes decoded: what stays is a sequence still arriving, and only while
// `more_may_follow` (with false, `pending` ends empty).
PendingDecode decode_pending(std::string& pending, bool more_may_follow);

}  // namespace ombrel_cli::term
