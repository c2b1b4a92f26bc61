#include "term/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli::term {
namespace {

using K = KeyEvent;

// Every event of `bytes`, decoded as if nothing more were coming.
std::vector<Event> decode_all(std::string_view bytes) {
  std::vector<Event> events;
  while (!bytes.empty()) {
    const Decoded d = decode_input(bytes, false);
    EXPECT_NE(d.status, Decoded::Status::NeedMore);
    EXPECT_GT(d.length, 0u);
    if (d.length == 0) break;
    if (d.status == Decoded::Status::Event) events.push_back(d.event);
    bytes.remove_prefix(d.length);
  }
  return events;
}

struct KeyCase {
  std::string bytes;
  KeyEvent key;
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesOneKey) {
  const auto events = decode_all(GetParam().bytes);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<KeyEvent>(events[0]));
  EXPECT_EQ(std::get<KeyEvent>(events[0]), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    ::testing::Values(
        KeyCase{"a", K::character(U'a')}, KeyCase{"G", K::character(U'G', kShift)},
        KeyCase{"\xc3\xa9", K::character(U'\u00e9')}, KeyCase{"\xf0\x9f\x98\x80", K::character(U'\U0001F600')},
        KeyCase{"\r", K::key(KeyCode::Enter)}, KeyCase{"\n", K::character(U'j', kControl)},
        KeyCase{"\t", K::key(KeyCode::Tab)}, KeyCase{"\x08", K::character(U'h', kControl)},
        KeyCase{"\x7f", K::key(KeyCode::Backspace)}, KeyCase{"\x03", K::character(U'c', kControl)},
        KeyCase{"\x13", K::character(U's', kControl)}, KeyCase{"\x1a", K::character(U'z', kControl)},
        KeyCase{std::string("\0", 1), K::character(U' ', kControl)},
        KeyCase{"\x1c", K::character(U'4', kControl)},
        KeyCase{"\x1b", K::key(KeyCode::Esc)}, KeyCase{"\x1b" "b", K::character(U'b', kAlt)},
        KeyCase{"\x1b\x7f", K::key(KeyCode::Backspace, kAlt)}, KeyCase{"\x1b\r", K::key(KeyCode::Enter, kAlt)},
        KeyCase{"\x1b[A", K::key(KeyCode::Up)}, KeyCase{"\x1b[B", K::key(KeyCode::Down)},
        KeyCase{"\x1b[C", K::key(KeyCode::Right)}, KeyCase{"\x1b[D", K::key(KeyCode::Left)},
        KeyCase{"\x1bOA", K::key(KeyCode::Up)}, KeyCase{"\x1bOH", K::key(KeyCode::Home)},
        KeyCase{"\x1bOP", K{KeyCode::F, 0, 1}}, KeyCase{"\x1b[1;5C", K::key(KeyCode::Right, kControl)},
        KeyCase{"\x1b[1;2A", K::key(KeyCode::Up, kShift)}, KeyCase{"\x1b[1;3D", K::key(KeyCode::Left, kAlt)},
        KeyCase{"\x1b[1;9H", K::key(KeyCode::Home, kSuper)}, KeyCase{"\x1b[H", K::key(KeyCode::Home)},
        KeyCase{"\x1b[F", K::key(KeyCode::End)}, KeyCase{"\x1b[Z", K::key(KeyCode::BackTab, kShift)},
        KeyCase{"\x1b[3~", K::key(KeyCode::Delete)}, KeyCase{"\x1b[3;5~", K::key(KeyCode::Delete, kControl)},
        KeyCase{"\x1b[5~", K::key(KeyCode::PageUp)}, KeyCase{"\x1b[6~", K::key(KeyCode::PageDown)},
        KeyCase{"\x1b[2~", K::key(KeyCode::Insert)}, KeyCase{"\x1b[1~", K::key(KeyCode::Home)},
        KeyCase{"\x1b[4~", K::key(KeyCode::End)}, KeyCase{"\x1b[15~", K{KeyCode::F, 0, 5}},
        KeyCase{"\x1b[24~", K{KeyCode::F, 0, 12}},
        // Keyboard-enhancement form: modifier value less one, lock bits ignored.
        KeyCase{"\x1b[99;5u", K::character(U'c', kControl)}, KeyCase{"\x1b[13;2u", K::key(KeyCode::Enter, kShift)},
        KeyCase{"\x1b[13;5u", K::key(KeyCode::Enter, kControl)}, KeyCase{"\x1b[27u", K::key(KeyCode::Esc)},
        KeyCase{"\x1b[127;9u", K::key(KeyCode::Backspace, kSuper)},
        KeyCase{"\x1b[127;33u", K::key(KeyCode::Backspace, kMeta)},
        KeyCase{"\x1b[97;69u", K::character(U'a', kControl)},   // 64 = caps lock
        KeyCase{"\x1b[97;133u", K::character(U'a', kControl)},  // 128 = num lock
        KeyCase{"\x1b[97;3u", K::character(U'a', kAlt)}, KeyCase{"\x1b[9;2u", K::key(KeyCode::Tab, kShift)},
        KeyCase{"\x1b[97;1:3u", K{KeyCode::Char, U'a', 0, 0, KeyKind::Release}}));

struct MouseCase {
  std::string bytes;
  MouseEvent mouse;
};

class MouseDecoding : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseDecoding, GivesOneMouseEvent) {
  const auto events = decode_all(GetParam().bytes);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<MouseEvent>(events[0]));
  EXPECT_EQ(std::get<MouseEvent>(events[0]), GetParam().mouse);
}

using MK = MouseKind;
using MB = MouseButton;

INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseDecoding,
    ::testing::Values(
        // SGR: press and release, 1-based positions become 0-based cells.
        MouseCase{"\x1b[<0;1;1M", {MK::Down, MB::Left, 0, 0, 0}},
        MouseCase{"\x1b[<0;10;5m", {MK::Up, MB::Left, 9, 4, 0}},
        MouseCase{"\x1b[<2;3;4M", {MK::Down, MB::Right, 2, 3, 0}},
        MouseCase{"\x1b[<1;3;4M", {MK::Down, MB::Middle, 2, 3, 0}},
        MouseCase{"\x1b[<32;7;8M", {MK::Drag, MB::Left, 6, 7, 0}},
        MouseCase{"\x1b[<35;7;8M", {MK::Moved, MB::None, 6, 7, 0}},
        MouseCase{"\x1b[<64;2;2M", {MK::ScrollUp, MB::None, 1, 1, 0}},
        MouseCase{"\x1b[<65;2;2M", {MK::ScrollDown, MB::None, 1, 1, 0}},
        MouseCase{"\x1b[<66;2;2M", {MK::ScrollLeft, MB::None, 1, 1, 0}},
        MouseCase{"\x1b[<67;2;2M", {MK::ScrollRight, MB::None, 1, 1, 0}},
        MouseCase{"\x1b[<68;2;2M", {MK::ScrollUp, MB::None, 1, 1, kShift}},
        MouseCase{"\x1b[<4;300;200M", {MK::Down, MB::Left, 299, 199, kShift}},
        MouseCase{"\x1b[<16;1;1M", {MK::Down, MB::Left, 0, 0, kControl}},
        MouseCase{"\x1b[<0;0;0M", {MK::Down, MB::Left, 0, 0, 0}},
        // urxvt: button plus 32, decimal positions.
        MouseCase{"\x1b[32;5;6M", {MK::Down, MB::Left, 4, 5, 0}},
        MouseCase{"\x1b[35;5;6M", {MK::Up, MB::Left, 4, 5, 0}},
        MouseCase{"\x1b[96;5;6M", {MK::ScrollUp, MB::None, 4, 5, 0}},
        // X10: three bytes, each plus 32.
        MouseCase{"\x1b[M !!", {MK::Down, MB::Left, 0, 0, 0}},
        MouseCase{"\x1b[M#*+", {MK::Up, MB::Left, 9, 10, 0}},
        MouseCase{"\x1b[M@!!", {MK::Drag, MB::Left, 0, 0, 0}},
        MouseCase{"\x1b[Ma!!", {MK::ScrollDown, MB::None, 0, 0, 0}}));

TEST(InputDecoder, WaitsForTheRestOfASequenceWhileMoreMayFollow) {
  for (std::string_view prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\x1b[<0;1", "\x1bO", "\x1b[M !", "\xe2\x82"}) {
    EXPECT_EQ(decode_input(prefix, true).status, Decoded::Status::NeedMore) << prefix;
  }
}

TEST(InputDecoder, DecidesUnfinishedInputWhenNothingMoreComes) {
  // A lone ESC is the Esc key; an unfinished sequence is dropped.
  EXPECT_EQ(decode_all("\x1b"), std::vector<Event>{K::key(KeyCode::Esc)});
  EXPECT_TRUE(decode_all("\x1b[1;5").empty());
  EXPECT_TRUE(decode_all("\xe2\x82").empty());
}

TEST(InputDecoder, DecodesSeveralEventsInARow) {
  const auto events = decode_all("a\x1b[A\x1b\x1b[<0;2;3Mq\x1b");
  const std::vector<Event> expected = {K::character(U'a'), K::key(KeyCode::Up), K::key(KeyCode::Esc),
                                       MouseEvent{MK::Down, MB::Left, 1, 2, 0}, K::character(U'q'),
                                       K::key(KeyCode::Esc)};
  EXPECT_EQ(events, expected);
}

TEST(InputDecoder, SkipsRepliesAndGarbageWithoutLosingWhatFollows) {
  // A device-status reply, a focus report, an enhancement-flags reply, bad
  // UTF-8 and an unknown final byte: all skipped, the next key survives.
  const auto events = decode_all("\x1b[?1u\x1b[I\x1b[0n\xff\x1b[5x\x1b[99;5zx");
  EXPECT_EQ(events, std::vector<Event>{K::character(U'x')});
}

TEST(InputDecoder, StopsAnOverlongSequence) {
  std::string junk = "\x1b[" + std::string(200, '1') + "A";
  const Decoded d = decode_input(junk, true);
  EXPECT_EQ(d.status, Decoded::Status::Skipped);
  EXPECT_GT(d.length, 0u);
}

}  // namespace
}  // namespace ombrel_cli::term
