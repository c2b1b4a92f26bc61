/*
 * Tests JsonStream against append_json_string. Each case is built from pieces, and its expected
 * bytes are written directly. The stream's size, its reads in rooms of several sizes, a second
 * read after the end, a read after restart and text() must all agree with those bytes.
 */
#include "base/json_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"

namespace ombrel_cli {
namespace {

// One document: raw pieces and string values in order.
struct Piece {
  bool string;
  std::string text;
};

// The oracle: the same pieces written with append_json_string into one string.
std::string expected_text(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) {
    if (p.string) {
      append_json_string(out, p.text);
    } else {
      out += p.text;
    }
  }
  return out;
}

JsonStream stream_of(const std::vector<Piece>& pieces) {
  JsonStream s;
  for (const Piece& p : pieces) {
    if (p.string) {
      s.string(p.text);
    } else {
      s.raw(p.text);
    }
  }
  return s;
}

// Reads until read() returns 0; a room of `room_size` bytes is passed on each call.
std::string read_all(JsonStream& s, size_t room_size) {
  std::string out;
  std::vector<char> room(room_size);
  while (size_t n = s.read(room)) out.append(room.data(), n);
  return out;
}

TEST(JsonStream, ReadsTheBytesOfTheWrittenDocumentInRoomsOfAnySize) {
  // Characters of every escaping kind, cut at every slice boundary: a
  // two-byte character, a control and an invalid sequence right where the
  // first slice of a long string ends.
  const std::string at_boundary = std::string(64 * 1024 - 1, 'a') + "\xc3\xa9" + "\x01" + std::string(70000, 'b') +
                                  "\xe2\x82" + "\"\\\n";
  const std::vector<std::vector<Piece>> cases = {
      {},
      {{false, "{}"}},
      {{false, R"({"a":)"}, {true, ""}, {false, "}"}},
      {{false, "["}, {true, "quote \" backslash \\ tab \t nl \n cr \r bell \x07 del \x7f"}, {false, ","},
       {true, "caf\xc3\xa9 \xf0\x9f\x98\x80 bad \xff\xfe end"}, {false, "]"}},
      {{true, at_boundary}, {true, std::string(200000, '\x1f')}},
  };
  for (const auto& pieces : cases) {
    const std::string want = expected_text(pieces);
    // Rooms from one byte up to 1 MiB, so reads end inside escaped slices, inside raw text and on
    // part boundaries.
    for (size_t room : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << want.substr(0, 40) << " room " << room);
      JsonStream s = stream_of(pieces);
      EXPECT_EQ(s.size(), want.size());
      EXPECT_EQ(read_all(s, room), want);
      // A finished stream gives nothing more until it is restarted.
      EXPECT_EQ(read_all(s, room), "");
      s.restart();
      EXPECT_EQ(read_all(s, room), want);
    }
    JsonStream s = stream_of(pieces);
    EXPECT_EQ(s.text(), want);
  }
}

TEST(JsonStream, RestartsInTheMiddleOfAString) {
  JsonStream s;
  s.raw("[");
  s.string(std::string(100000, '\n'));
  s.raw("]");
  std::vector<char> room(1000);
  // The 1000 bytes end inside the escaped slice of the string: "[", the quote, then 998 bytes,
  // which are 499 newlines at two bytes each. Restart must therefore drop that slice and its
  // position.
  ASSERT_EQ(s.read(room), 1000u);
  s.restart();
  std::string want = "[";
  append_json_string(want, std::string(100000, '\n'));
  want += "]";
  // An odd room size, so read ends fall at varied points of the escapes.
  EXPECT_EQ(read_all(s, 333), want);
}

}  // namespace
}  // namespace ombrel_cli
