/*
 * Tests decode_input and decode_pending, which turn raw terminal input bytes into key, mouse and
 * other events. Most checks go through decode_all, which feeds a whole string with nothing more to
 * come, so every prefix must be decided at once. decode_reads instead feeds input read by read: it
 * decodes as far as it can while more may follow and settles the rest at the end. Parametrised
 * suites cover keys, mouse reports and terminal replies. The plain tests cover waiting on
 * unfinished sequences, runs of events and overlong input.
 */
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
    // With more set to false the decoder must settle every prefix, so NeedMore counts as a
    // failure. length counts the bytes taken, whether they gave an event or were skipped.
    const Decoded d = decode_input(bytes, false);
    EXPECT_NE(d.status, Decoded::Status::NeedMore);
    EXPECT_GT(d.length, 0u);
    // A zero length would leave `bytes` unchanged forever; the expectation above records that, and
    // this break ends the loop.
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

// Control bytes map to a letter by adding 0x60 (0x03 gives Control+c, 0x13 Control+s), but \r, \t
// and 0x7f decode as Enter, Tab and Backspace, and NUL gives Control+space. An uppercase letter
// carries kShift. ESC before a key adds kAlt; "\x1b" "b" is split because a hex escape swallows
// every hex digit after it. In the ";<m>u" form the modifiers are m less one: 5 gives 4 (Control),
// 69 gives 68 (caps lock 64 plus Control 4), 133 gives num lock 128 plus 4; ":3" makes a Release.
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
        KeyCase{"\x1b[97;1:3u", K{KeyCode::Char, U'a', 0, 0, KeyKind::Release}},
        // F3 shares its form with a cursor-position report on row 1.
        KeyCase{"\x1b[R", K{KeyCode::F, 0, 3}}, KeyCase{"\x1b[1;5R", K{KeyCode::F, 0, 3, kControl}},
        KeyCase{"\x1b[1;2R", K{KeyCode::F, 0, 3, kShift}},
        // ESC "]" starts a reply only with a digit after it.
        KeyCase{"\x1b]", K::character(U']', kAlt)}));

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

// SGR reports carry button codes as they are: 0, 1 and 2 are Left, Middle and Right, 32 adds drag,
// 35 is motion with no button, 64 to 67 scroll, and 4 and 16 add Shift and Control (68 is scroll
// up with Shift). M is a press, m a release, and position 0 stays at cell 0. urxvt and X10 take 32
// off each value, and X10 positions are 1-based: in "\x1b[M#*+", '#' (35) gives 3, a release, '*'
// (42) less 33 is column 9 and '+' (43) less 33 is row 10.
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
  // Whether what came can only be a sequence under way, or could still be
  // ESC or Alt with a key.
  const std::vector<std::pair<std::string_view, bool>> prefixes = {
      {"\x1b", false},         {"\x1b[", false},           {"\x1bO", false},         {"\x1b]", false},
      {"\xe2\x82", false},     {"\x1b[1;5", true},         {"\x1b[<0;1", true},      {"\x1b[M !", true},
      {"\x1b[?62;2", true},    {"\x1b]11;rgb:00", true},   {"\x1b]1", true},         {"\x1b]11;rgb:0\x1b", true}};
  // The first four prefixes could still end as the Esc key or an Alt key ("\x1b]" alone is Alt+]),
  // and a partial UTF-8 character is no sequence, so sequence_begun stays false. Once a parameter
  // has come, or a digit after "]", or an ESC inside a reply that may start its terminator, the
  // input can only be a sequence.
  for (const auto& [prefix, begun] : prefixes) {
    const Decoded d = decode_input(prefix, true);
    EXPECT_EQ(d.status, Decoded::Status::NeedMore) << prefix;
    EXPECT_EQ(d.sequence_begun, begun) << prefix;
  }
}

TEST(InputDecoder, DecidesUnfinishedInputWhenNothingMoreComes) {
  // A lone ESC is the Esc key; an unfinished sequence is dropped.
  EXPECT_EQ(decode_all("\x1b"), std::vector<Event>{K::key(KeyCode::Esc)});
  EXPECT_TRUE(decode_all("\x1b[1;5").empty());
  // A partial UTF-8 character is dropped the same way.
  EXPECT_TRUE(decode_all("\xe2\x82").empty());
}

TEST(InputDecoder, DecodesSeveralEventsInARow) {
  // An ESC directly followed by another ESC is the Esc key, not Alt with the next byte. The
  // trailing ESC becomes Esc because nothing follows it, and the SGR report at 2;3 lands on cell
  // 1,2.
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
  // The "z" ends an unknown sequence, so only the "x" after it is a key.
  EXPECT_EQ(events, std::vector<Event>{K::character(U'x')});
}

// Every event of `reads` fed in turn as a reader gets them: each read
// decoded as far as it goes while more may follow, the rest decided when
// nothing more comes.
std::vector<Event> decode_reads(const std::vector<std::string>& reads) {
  std::vector<Event> events;
  std::string pending;
  // decode_pending leaves in `pending` only the bytes it has not decided, so an unfinished tail
  // waits there for the next read.
  const auto take = [&](bool more) {
    const std::vector<Event> got = decode_pending(pending, more).events;
    events.insert(events.end(), got.begin(), got.end());
  };
  for (const std::string& read : reads) {
    pending += read;
    take(true);
  }
  // The last call, with more set to false, must settle every byte still pending, as the check
  // below demands.
  take(false);
  EXPECT_TRUE(pending.empty());
  return events;
}

struct ReplyCase {
  const char* name;
  std::string bytes;
};

class ReplyDecoding : public ::testing::TestWithParam<ReplyCase> {};

// A reply gives no event, whole or split at any byte across two reads, and
// the key typed after it still comes through.
TEST_P(ReplyDecoding, IsDroppedAndTheNextKeyComesThrough) {
  const std::string& reply = GetParam().bytes;
  const std::vector<Event> q = {K::character(U'q')};
  EXPECT_EQ(decode_all(reply + "q"), q);
  EXPECT_EQ(decode_reads({reply, "q"}), q);
  // Every cut from 1 to size less one is tried, so a reply must survive a split inside its
  // terminator or right after its leading ESC.
  for (size_t cut = 1; cut < reply.size(); ++cut) {
    EXPECT_EQ(decode_reads({reply.substr(0, cut), reply.substr(cut) + "q"}), q) << "cut at " << cut;
  }
  // Two replies back to back between keys must each end at their own terminator without swallowing
  // the other or either key.
  EXPECT_EQ(decode_all("j" + reply + reply + "q"), (std::vector<Event>{K::character(U'j'), K::character(U'q')}));
}

// OSC colour replies end with BEL (0x07) or with ESC \, the string terminator; CSI replies end in
// n, u, R or c. These cursor reports have a row other than 1, unlike "\x1b[1;5R" among the key
// cases, which decodes as F3. The last argument names each test after its case, so names may hold
// only identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyDecoding,
    ::testing::Values(
        ReplyCase{"background_bel", "\x1b]11;rgb:0000/0000/0000\x07"},
        ReplyCase{"background_st", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"},
        ReplyCase{"foreground_bel", "\x1b]10;rgb:e6e6/e6e6/e6e6\x07"},
        ReplyCase{"background_rgba_st", "\x1b]11;rgba:0000/0000/0000/ffff\x1b\\"},
        ReplyCase{"palette_colour", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        ReplyCase{"background_then_status", "\x1b]11;rgb:1e1e/1e1e/1e1e\x07\x1b[0n"},
        ReplyCase{"status_ok", "\x1b[0n"}, ReplyCase{"status_malfunction", "\x1b[3n"},
        ReplyCase{"keyboard_flags", "\x1b[?1u"}, ReplyCase{"keyboard_flags_none", "\x1b[?0u"},
        ReplyCase{"cursor_position", "\x1b[24;80R"}, ReplyCase{"cursor_position_row_two", "\x1b[2;1R"},
        ReplyCase{"primary_attributes", "\x1b[?62;22c"}, ReplyCase{"primary_attributes_vt100", "\x1b[?1;2c"},
        ReplyCase{"secondary_attributes", "\x1b[>1;4000;15c"}, ReplyCase{"secondary_attributes_zero", "\x1b[>0;276;0c"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(InputDecoder, AnUnfinishedReplyGoesWholeWhenNothingMoreComes) {
  // Cut before its terminator: none of it is a key, its ESC not the Esc key.
  EXPECT_TRUE(decode_all("\x1b]11;rgb:0000/00").empty());
  // That closing ESC could have begun the terminator, so it goes with the reply instead of
  // becoming Esc.
  EXPECT_TRUE(decode_all("\x1b]11;rgb:0000/0000/0000\x1b").empty());
  // Cut by a byte no reply holds: that byte is decoded afresh.
  EXPECT_EQ(decode_all("\x1b]11;rgb\x1b[A"), std::vector<Event>{K::key(KeyCode::Up)});
  EXPECT_EQ(decode_all("\x1b]11;rgb\r"), std::vector<Event>{K::key(KeyCode::Enter)});
}

TEST(InputDecoder, StopsAnOverlongSequence) {
  std::string junk = "\x1b[" + std::string(200, '1') + "A";
  // Even while more input may follow, a sequence past the decoder's length limit is skipped rather
  // than waited for. The skip must take bytes so decoding can move on; a reply with no terminator
  // is treated the same way.
  const Decoded d = decode_input(junk, true);
  EXPECT_EQ(d.status, Decoded::Status::Skipped);
  EXPECT_GT(d.length, 0u);
  const std::string long_reply = "\x1b]11;" + std::string(1000, 'f');
  const Decoded r = decode_input(long_reply, true);
  EXPECT_EQ(r.status, Decoded::Status::Skipped);
  EXPECT_GT(r.length, 0u);
}

}  // namespace
}  // namespace ombrel_cli::term
