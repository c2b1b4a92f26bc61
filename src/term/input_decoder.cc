#include "term/input_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace ombrel_cli::term {
namespace {

// Longest escape sequence considered; longer ones are skipped as garbage.
constexpr size_t kMaxSequence = 64;
// Longest OSC reply considered: a colour reply is 24 bytes
// (ESC "]11;rgb:ffff/ffff/ffff" BEL); the room is for replies that name
// more (rgba, a palette index).
constexpr size_t kMaxReply = 256;

Decoded event_of(Event e, size_t length) { return {Decoded::Status::Event, e, length}; }
Decoded skipped(size_t length) { return {Decoded::Status::Skipped, {}, length}; }
Decoded need_more() { return {Decoded::Status::NeedMore, {}, 0}; }
Decoded rest_to_come() { return {Decoded::Status::NeedMore, {}, 0, true}; }

Decoded key_of(KeyEvent k, size_t length) { return event_of(k, length); }

uint8_t modifiers_from_param(unsigned value) {
  if (value == 0) return kNoKeyModifier;
  return static_cast<uint8_t>((value - 1) & (kShift | kAlt | kControl | kSuper | kMeta));
}

// The numbers of a CSI parameter text: fields split at ";" and each field's
// first sub-field (before ":") as `value`, its second as `sub`.
struct Param {
  std::optional<unsigned> value;
  std::optional<unsigned> sub;
};

std::optional<unsigned> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 1000000u);
  }
  return v;
}

std::array<Param, 4> parse_params(std::string_view text) {
  std::array<Param, 4> out{};
  size_t field = 0;
  while (field < out.size()) {
    const size_t semi = text.find(';');
    std::string_view f = text.substr(0, semi);
    const size_t colon = f.find(':');
    out[field].value = parse_number(f.substr(0, colon));
    if (colon != std::string_view::npos) {
      std::string_view rest = f.substr(colon + 1);
      out[field].sub = parse_number(rest.substr(0, rest.find(':')));
    }
    ++field;
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

std::optional<KeyEvent> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A': return KeyEvent::key(KeyCode::Up);
    case 'B': return KeyEvent::key(KeyCode::Down);
    case 'C': return KeyEvent::key(KeyCode::Right);
    case 'D': return KeyEvent::key(KeyCode::Left);
    case 'H': return KeyEvent::key(KeyCode::Home);
    case 'F': return KeyEvent::key(KeyCode::End);
    case 'P': return KeyEvent{KeyCode::F, 0, 1};
    case 'Q': return KeyEvent{KeyCode::F, 0, 2};
    case 'R': return KeyEvent{KeyCode::F, 0, 3};
    case 'S': return KeyEvent{KeyCode::F, 0, 4};
    default: return std::nullopt;
  }
}

std::optional<KeyEvent> tilde_key(unsigned n) {
  switch (n) {
    case 1: case 7: return KeyEvent::key(KeyCode::Home);
    case 2: return KeyEvent::key(KeyCode::Insert);
    case 3: return KeyEvent::key(KeyCode::Delete);
    case 4: case 8: return KeyEvent::key(KeyCode::End);
    case 5: return KeyEvent::key(KeyCode::PageUp);
    case 6: return KeyEvent::key(KeyCode::PageDown);
    default: break;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11-F14 23-26, F15-F16 28-29, F17-F20 31-34.
  static constexpr std::pair<unsigned, uint8_t> kFunctions[] = {
      {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7}, {19, 8}, {20, 9}, {21, 10},
      {23, 11}, {24, 12}, {25, 13}, {26, 14}, {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20}};
  for (auto [code, f] : kFunctions) {
    if (code == n) return KeyEvent{KeyCode::F, 0, f};
  }
  return std::nullopt;
}

std::optional<KeyEvent> code_point_key(unsigned code) {
  switch (code) {
    case 9: return KeyEvent::key(KeyCode::Tab);
    case 13: return KeyEvent::key(KeyCode::Enter);
    case 27: return KeyEvent::key(KeyCode::Esc);
    case 127: case 8: return KeyEvent::key(KeyCode::Backspace);
    default: break;
  }
  // Private-use codes name keypad and media keys this program does not use.
  if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return KeyEvent::character(static_cast<char32_t>(code));
}

uint16_t cell_of(unsigned one_based) {
  if (one_based == 0) return 0;
  return static_cast<uint16_t>(std::min(one_based - 1, 65535u));
}

// A mouse report's button byte (less 32 in the X10 and urxvt forms).
std::optional<MouseEvent> mouse_of(unsigned cb, unsigned x, unsigned y, bool release) {
  MouseEvent m;
  m.column = cell_of(x);
  m.row = cell_of(y);
  if (cb & 4) m.modifiers |= kShift;
  if (cb & 8) m.modifiers |= kAlt;
  if (cb & 16) m.modifiers |= kControl;
  const unsigned button = cb & 3;
  if (cb & 64) {
    static constexpr MouseKind kWheel[] = {MouseKind::ScrollUp, MouseKind::ScrollDown, MouseKind::ScrollLeft,
                                           MouseKind::ScrollRight};
    m.kind = kWheel[button];
    m.button = MouseButton::None;
    return m;
  }
  if (cb & 128) return std::nullopt;  // extra buttons 8-11: not used
  static constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                             MouseButton::None};
  if (cb & 32) {
    m.kind = button == 3 ? MouseKind::Moved : MouseKind::Drag;
    m.button = kButtons[button];
    return m;
  }
  if (release) {
    m.kind = MouseKind::Up;
    m.button = kButtons[button];
    return m;
  }
  if (button == 3) {  // the X10 and urxvt forms: a release of an unnamed button
    m.kind = MouseKind::Up;
    m.button = MouseButton::Left;
    return m;
  }
  m.kind = MouseKind::Down;
  m.button = kButtons[button];
  return m;
}

// ESC [ M cb cx cy: each byte is the value plus 32.
Decoded x10_mouse(std::string_view bytes, bool more) {
  if (bytes.size() < 6) return more ? rest_to_come() : skipped(bytes.size());
  const auto value = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[i])); };
  if (value(3) < 32 || value(4) < 32 || value(5) < 32) return skipped(6);
  const auto m = mouse_of(value(3) - 32, value(4) - 32, value(5) - 32, false);
  return m ? event_of(*m, 6) : skipped(6);
}

Decoded csi(std::string_view bytes, bool more) {
  // bytes starts with ESC "[".
  if (bytes.size() == 2) return more ? need_more() : skipped(2);
  if (bytes[2] == 'M') return x10_mouse(bytes, more);
  size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) break;
    if (c < 0x20 || c > 0x3F) return skipped(i);  // not a CSI byte: drop what came so far
    ++i;
  }
  if (i >= kMaxSequence) return skipped(i);
  if (i == bytes.size()) return more ? rest_to_come() : skipped(i);
  const size_t length = i + 1;
  const char final_byte = bytes[i];
  std::string_view text = bytes.substr(2, i - 2);

  if (!text.empty() && text[0] == '<') {
    if (final_byte != 'M' && final_byte != 'm') return skipped(length);
    const auto p = parse_params(text.substr(1));
    if (!p[0].value || !p[1].value || !p[2].value) return skipped(length);
    const auto m = mouse_of(*p[0].value, *p[1].value, *p[2].value, final_byte == 'm');
    return m ? event_of(*m, length) : skipped(length);
  }
  if (!text.empty() && (text[0] < '0' || text[0] > ';')) return skipped(length);  // private replies

  const auto p = parse_params(text);
  if (final_byte == 'M') {  // urxvt: CSI cb;x;y M with cb plus 32
    if (!p[0].value || !p[1].value || !p[2].value || *p[0].value < 32) return skipped(length);
    const auto m = mouse_of(*p[0].value - 32, *p[1].value, *p[2].value, false);
    return m ? event_of(*m, length) : skipped(length);
  }

  std::optional<KeyEvent> key;
  unsigned modifier_param = p[1].value.value_or(0);
  std::optional<unsigned> kind_param = p[1].sub;
  if (final_byte == 'Z') {
    key = KeyEvent::key(KeyCode::BackTab);
  } else if (final_byte == '~') {
    if (p[0].value) key = tilde_key(*p[0].value);
  } else if (final_byte == 'u') {
    if (p[0].value) key = code_point_key(*p[0].value);
  } else if (final_byte == 'R' && p[0].value > 1u) {
    return skipped(length);  // a cursor-position report: F3's form has no row but 1
  } else {
    key = letter_key(final_byte);
  }
  if (!key) return skipped(length);
  key->modifiers = modifiers_from_param(modifier_param);
  if (key->code == KeyCode::BackTab) key->modifiers |= kShift;
  if (kind_param == 2u) key->kind = KeyKind::Repeat;
  if (kind_param == 3u) key->kind = KeyKind::Release;
  return key_of(*key, length);
}

Decoded ss3(std::string_view bytes, bool more) {
  // bytes starts with ESC "O".
  if (bytes.size() == 2) {
    return more ? need_more() : key_of(KeyEvent::character(U'O', kAlt | kShift), 2);
  }
  // Some terminals send SS3 1;m P for modified F1-F4; the digits come first.
  size_t i = 2;
  while (i < bytes.size() && i < 8 && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i == bytes.size()) return more ? rest_to_come() : skipped(i);
  const auto key = letter_key(bytes[i]);
  if (!key) return skipped(i + 1);
  KeyEvent k = *key;
  const auto p = parse_params(bytes.substr(2, i - 2));
  k.modifiers = modifiers_from_param(p[1].value.value_or(p[0].value.value_or(0)));
  return key_of(k, i + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An OSC reply: ESC "]", a number, ";" and text, ended by BEL or ESC "\".
// bytes starts with ESC "]" and a digit. A reply cut short by a byte that
// cannot be in it is dropped up to that byte, which is decoded afresh.
Decoded osc_reply(std::string_view bytes, bool more) {
  for (size_t i = 2; i < bytes.size(); ++i) {
    if (i >= kMaxReply) return skipped(i);
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x07) return skipped(i + 1);
    if (c == 0x1b) {
      if (i + 1 == bytes.size()) break;
      return skipped(bytes[i + 1] == '\\' ? i + 2 : i);
    }
    if (c < 0x20 || c == 0x7f) return skipped(i);
  }
  // Nothing more for now: what came of the reply goes, its ESC included, so
  // that a terminator still on its way is not read as the Esc key.
  return more ? rest_to_come() : skipped(bytes.size());
}

// One key that is not an escape sequence: a control byte or a character.
Decoded plain(std::string_view bytes, bool more) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  switch (b) {
    case 0x0D: return key_of(KeyEvent::key(KeyCode::Enter), 1);
    case 0x09: return key_of(KeyEvent::key(KeyCode::Tab), 1);
    case 0x7F: return key_of(KeyEvent::key(KeyCode::Backspace), 1);
    case 0x00: return key_of(KeyEvent::character(U' ', kControl), 1);
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return key_of(KeyEvent::character(U'a' + (b - 1), kControl), 1);
  if (b >= 0x1C && b <= 0x1F) return key_of(KeyEvent::character(U'4' + (b - 0x1C), kControl), 1);
  if (b < 0x80) {
    const char32_t c = b;
    return key_of(KeyEvent::character(c, (c >= U'A' && c <= U'Z') ? kShift : kNoKeyModifier), 1);
  }
  const Utf8Char ch = decode_utf8_at(bytes, 0);
  if (ch.valid) return key_of(KeyEvent::character(ch.code_point), ch.length);
  // An unfinished sequence at the end may complete with the next read.
  if (more && ch.length == bytes.size() && !check_utf8(bytes)->error_len) return need_more();
  return skipped(ch.length);
}

}  // namespace

Decoded decode_input(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return need_more();
  if (bytes[0] != '\x1b') return plain(bytes, more_may_follow);
  if (bytes.size() == 1) return more_may_follow ? need_more() : key_of(KeyEvent::key(KeyCode::Esc), 1);
  if (bytes[1] == '[') return csi(bytes, more_may_follow);
  if (bytes[1] == 'O') return ss3(bytes, more_may_follow);
  if (bytes[1] == ']') {
    if (bytes.size() == 2 && more_may_follow) return need_more();  // Alt+"]", or a reply's start
    if (bytes.size() > 2 && is_digit(bytes[2])) return osc_reply(bytes, more_may_follow);
  }
  if (bytes[1] == '\x1b') return key_of(KeyEvent::key(KeyCode::Esc), 1);
  Decoded rest = plain(bytes.substr(1), more_may_follow);
  if (rest.status == Decoded::Status::NeedMore) return rest;
  rest.length += 1;
  if (rest.status == Decoded::Status::Event) std::get<KeyEvent>(rest.event).modifiers |= kAlt;
  return rest;
}

PendingDecode decode_pending(std::string& pending, bool more_may_follow) {
  PendingDecode out;
  size_t at = 0;
  while (at < pending.size()) {
    const Decoded d = decode_input(std::string_view(pending).substr(at), more_may_follow);
    if (d.status == Decoded::Status::NeedMore) {
      out.sequence_begun = d.sequence_begun;
      break;
    }
    if (d.status == Decoded::Status::Event) out.events.push_back(d.event);
    at += d.length;
  }
  pending.erase(0, at);
  return out;
}

}  // namespace ombrel_cli::term
