/*
 * Tests for id values and typed prefixes: byte ordering, hashing, the printed forms, conversion
 * from hex and bytes, storage at any length, HexPrefix parsing and matching, and
 * PrefixResolution::map.
 */
#include "vz_lib/object_id.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace vz_lib::object_id {
namespace {

using backend::ChangeId;
using backend::CommitId;
using backend::FileId;
using backend::TreeId;
using Bytes = std::vector<uint8_t>;

// Ids order lexicographically by unsigned bytes, and an id sorts before any longer id it is a
// prefix of. The unordered_set keeps two members from three inserts, so equal ids hash alike.
TEST(ObjectIdTest, OrdersByBytesWithPrefixesFirst) {
  const CommitId ab = CommitId(Bytes{0xab});
  const CommitId ab00 = CommitId(Bytes{0xab, 0x00});
  const CommitId ac = CommitId(Bytes{0xac});
  const CommitId high = CommitId(Bytes{0x80});
  EXPECT_LT(ab, ab00);
  EXPECT_LT(ab00, ac);
  EXPECT_LT(CommitId(Bytes{0x7f}), high);  // unsigned bytes
  std::map<CommitId, int> map{{ac, 1}, {ab, 2}};
  EXPECT_EQ(map.begin()->first, ab);
  std::unordered_set<CommitId> set{ab, ab, ac};
  EXPECT_EQ(set.size(), 2u);
}

// A CommitId prints as forward hex and a ChangeId as reverse hex, where 16 zero bytes give 32 'z'
// digits. A precision cuts the text, a width pads it with spaces on the right, and debug_string
// uses forward hex for both.
TEST(ObjectIdTest, PrintsUserAndDiagnosticForms) {
  const CommitId commit = CommitId(Bytes{0x0a, 0x1b, 0x2c});
  EXPECT_EQ(fmt::format("{}", commit), "0a1b2c");
  EXPECT_EQ(fmt::format("{:.4}", commit), "0a1b");
  EXPECT_EQ(fmt::format("{:8}|", commit), "0a1b2c  |");
  EXPECT_EQ(commit.debug_string(), "CommitId(\"0a1b2c\")");

  const ChangeId change = ChangeId(Bytes(16, 0));
  EXPECT_EQ(fmt::format("{}", change), std::string(32, 'z'));
  EXPECT_EQ(fmt::format("{:.12}", change), std::string(12, 'z'));
  EXPECT_EQ(ChangeId(Bytes{0x0f}).debug_string(), "ChangeId(\"0f\")");
  EXPECT_EQ(fmt::format("{:.8}", ChangeId(Bytes{0x0f})), "zk");  // shorter text stays whole
}

TEST(ObjectIdTest, NamesObjectTypes) {
  EXPECT_EQ(CommitId::object_type(), "commit");
  EXPECT_EQ(TreeId::object_type(), "tree");
  EXPECT_EQ(FileId::object_type(), "file");
  EXPECT_EQ(backend::SymlinkId::object_type(), "symlink");
}

// An odd digit count is rejected here, unlike HexPrefix. from_bytes also takes a string_view of
// raw bytes, including 0xff.
TEST(ObjectIdTest, ConvertsFromHexAndBytes) {
  EXPECT_EQ(CommitId::try_from_hex("0a1b"), CommitId(Bytes{0x0a, 0x1b}));
  EXPECT_EQ(CommitId::try_from_hex("0a1"), std::nullopt);
  EXPECT_EQ(FileId::from_bytes(std::string_view("\x01\xff", 2)), FileId(Bytes{0x01, 0xff}));
}

// Ids short enough to be kept in the object and longer ones behave alike:
// the lengths around the inline capacity, through every way of making,
// copying and moving one.
TEST(ObjectIdTest, KeepsBytesOfAnyLength) {
  for (const size_t length : {size_t{0}, size_t{1}, size_t{20}, size_t{63}, size_t{64}, size_t{65}, size_t{200}}) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    // i * 7 + 1 gives each position a different byte, wrapping past 255 for the 200-byte case, so
    // a mix-up of positions would show.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const CommitId id(bytes);
    EXPECT_EQ(id.size(), length);
    EXPECT_EQ(id.as_bytes(), bytes);
    EXPECT_EQ(id.as_byte_view(), std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
    EXPECT_EQ(CommitId(id).into_bytes(), bytes);
    EXPECT_EQ(CommitId::from_bytes(std::span<const uint8_t>(bytes)), id);
    EXPECT_EQ(CommitId::from_bytes(id.as_byte_view()), id);
    EXPECT_EQ(CommitId::try_from_hex(id.hex()), id);
    // The hash is the string_view hash of the raw bytes, so it does not depend on how the bytes
    // are kept.
    EXPECT_EQ(std::hash<CommitId>{}(id), std::hash<std::string_view>{}(id.as_byte_view()));

    CommitId copy = id;
    CommitId moved = std::move(copy);
    EXPECT_EQ(moved, id);
    EXPECT_EQ(copy.size(), 0u);  // left empty, as a moved-from byte vector is

    // Assignments across the two ways of keeping bytes, both directions.
    CommitId other(Bytes(length > 64 ? 3 : 100, 0xee));
    // The target starts with 100 bytes when the length is at most 64 and with 3 bytes otherwise,
    // so its size is always on the other side of 64 from the assigned id.
    other = id;
    EXPECT_EQ(other, id);
    CommitId into(Bytes(length > 64 ? 3 : 100, 0xee));
    into = std::move(moved);
    EXPECT_EQ(into, id);
    const CommitId& same = into;
    // Self-assignment through a reference must leave the value unchanged.
    into = same;
    EXPECT_EQ(into, id);

    Bytes longer = bytes;
    longer.push_back(0);
    // A trailing zero byte still makes a different, greater id, so the length is part of the id
    // and not padding.
    EXPECT_LT(id, CommitId(longer));
    EXPECT_NE(id, CommitId(longer));
  }
}

// An odd prefix prints without its padding digit, uppercase input prints as lowercase, and a
// non-hex digit gives nullopt. "abc" is stored as {0xab, 0xc0} with the odd flag set.
TEST(HexPrefixTest, EchoesExactlyTheDigitsTyped) {
  EXPECT_EQ(HexPrefix::try_from_hex("abc")->hex(), "abc");
  EXPECT_EQ(HexPrefix::try_from_hex("abcd")->hex(), "abcd");
  EXPECT_EQ(HexPrefix::try_from_hex("ABC")->hex(), "abc");
  EXPECT_EQ(HexPrefix::try_from_reverse_hex("zyk")->reverse_hex(), "zyk");
  EXPECT_EQ(HexPrefix::try_from_hex("xyz"), std::nullopt);
  const auto prefix = HexPrefix::try_from_hex("abc");
  EXPECT_EQ(prefix->prefix_bytes(), (Bytes{0xab, 0xc0}));
  EXPECT_TRUE(prefix->odd());
}

// The odd digit is checked only against the high half of the next byte, so 0xc7 matches 'c' and
// 0xd0 does not. The empty prefix matches any id.
TEST(HexPrefixTest, MatchesIds) {
  const auto abc = *HexPrefix::try_from_hex("abc");
  EXPECT_TRUE(abc.matches(CommitId(Bytes{0xab, 0xc7, 0x01})));
  EXPECT_FALSE(abc.matches(CommitId(Bytes{0xab, 0xd0})));
  EXPECT_FALSE(abc.matches(CommitId(Bytes{0xab})));
  const auto abcd = *HexPrefix::try_from_hex("abcd");
  EXPECT_TRUE(abcd.matches(CommitId(Bytes{0xab, 0xcd})));
  EXPECT_FALSE(abcd.matches(CommitId(Bytes{0xab, 0xce})));
  EXPECT_TRUE(HexPrefix::try_from_hex("")->matches(CommitId(Bytes{0x01})));
}

// map applies the function only to a single match. No match and an ambiguous match pass through
// unchanged, even when the value type changes from int to string.
TEST(PrefixResolutionTest, MapsOnlyASingleMatch) {
  auto doubled = PrefixResolution<int>::single_match(21).map([](int v) { return v * 2; });
  EXPECT_EQ(doubled, PrefixResolution<int>::single_match(42));
  EXPECT_EQ(PrefixResolution<int>::no_match().map([](int v) { return v * 2; }),
            PrefixResolution<int>::no_match());
  EXPECT_EQ(PrefixResolution<int>::ambiguous_match().map([](int v) { return std::to_string(v); }),
            PrefixResolution<std::string>::ambiguous_match());
}

}  // namespace
}  // namespace vz_lib::object_id
