/*
 * Exercises the commit and changed-path segment formats end to end: in-memory segments are
 * serialized, compared byte for byte with expected hex, loaded back from memory or from files, and
 * queried. The helpers build ids from hex and load bytes over an optional parent. Unless told
 * otherwise, commit and change ids are 2 bytes. Further tests damage single words of a good file
 * to check each load error, check that adding commits skips ones already present, and check which
 * ancestor segments squashing absorbs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "default_index/indexes.h"
#include "default_index/segment_writer.h"
#include "testing/test_temp_dir.h"
#include "util/hex_util.h"

namespace vz_lib::default_index {
namespace {

namespace fs = std::filesystem;

// Drops the spaces and bars that only group the hex for reading, then decodes. The decode result
// is dereferenced directly, so the hex must be well formed.
std::string unhex(std::string_view hex) {
  std::string clean;
  for (char c : hex) {
    if (c != ' ' && c != '|') clean.push_back(c);
  }
  auto bytes = hex_util::decode_hex(clean);
  return std::string(bytes->begin(), bytes->end());
}

// Both helpers dereference the parse result directly, so the hex must be a valid id of the
// expected length.
CommitId hex_id(std::string_view hex) { return *CommitId::try_from_hex(hex); }
ChangeId chid(std::string_view hex) { return *ChangeId::try_from_hex(hex); }

// Three commits with 2-byte ids: A (root), B on A, C merging A and B; A and
// C share a change id.
constexpr std::string_view kThreeCommits =
    "06000000 00000000 | 03000000 02000000 00000000 02000000 |"
    "00000000 ffffffff ffffffff 00000000 0a01 |"
    "01000000 00000000 ffffffff 01000000 0501 |"
    "02000000 00000000 01000000 00000000 0f01 |"
    "01000000 00000000 02000000 | 00c1 00c2 | ffffffff 01000000 | 00000000 02000000";

// Adds A, B and C in that order, so their local positions are 0, 1 and 2. C's parents are passed
// as A then B, which fixes the order that parent_positions reports.
MutableCommitIndexSegment three_commits() {
  auto s = MutableCommitIndexSegment::full(2, 2);
  s.add_commit_data(hex_id("0a01"), chid("00c1"), {});
  const CommitId a[] = {hex_id("0a01")};
  s.add_commit_data(hex_id("0501"), chid("00c2"), a);
  const CommitId ab[] = {hex_id("0a01"), hex_id("0501")};
  s.add_commit_data(hex_id("0f01"), chid("00c1"), ab);
  return s;
}

// Names the bytes by their own hash, as the writer does, and loads them from memory over `parent`,
// with `a` and `b` as the commit and change id lengths. A failure prints its message and returns
// null, so callers can ASSERT_TRUE on the result.
ReadonlySegmentPtr load_bytes(std::string bytes, ReadonlySegmentPtr parent = nullptr, size_t a = 2, size_t b = 2) {
  std::string name = segment_name_of(bytes);
  auto loaded = ReadonlyCommitIndexSegment::load_with_parent_file(MappedBytes(std::move(bytes)), std::move(name),
                                                                  std::move(parent), a, b);
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().error.message());
  return loaded ? *loaded : nullptr;
}

// The answers of a segment holding three_commits(), file or memory.
void expect_three_commits(const CommitIndexSegment& segment) {
  EXPECT_EQ(segment.num_local_commits(), 3u);
  EXPECT_EQ(segment.num_parent_commits(), 0u);
  EXPECT_EQ(segment.commit_id_to_pos(hex_id("0f01"))->value, 2u);
  EXPECT_FALSE(segment.commit_id_to_pos(hex_id("0f02")));
  // C merges A (generation 0) and B (generation 1), so its generation is one more than the larger:
  // 2.
  EXPECT_EQ(segment.generation_number(LocalCommitPosition{2}), 2u);
  EXPECT_EQ(segment.num_parents(LocalCommitPosition{0}), 0u);
  EXPECT_EQ(segment.parent_positions(LocalCommitPosition{2}),
            (ParentPositions{GlobalCommitPosition{0}, GlobalCommitPosition{1}}));
  EXPECT_EQ(segment.change_id(LocalCommitPosition{2}), chid("00c1"));
  // A change id of two commits lists both; the next change id is not included.
  auto change = segment.resolve_change_id_prefix(*HexPrefix::try_from_hex("00c1"));
  ASSERT_EQ(change.kind(), decltype(change)::Kind::kSingleMatch);
  EXPECT_EQ(change.value().second, (LocalPositions{LocalCommitPosition{0}, LocalCommitPosition{2}}));
  // The prefix 00c matches both 00c1 and 00c2, so it is ambiguous even though each full id
  // resolves on its own.
  EXPECT_EQ(segment.resolve_change_id_prefix(*HexPrefix::try_from_hex("00c")).kind(),
            decltype(change)::Kind::kAmbiguousMatch);
  // Prefixes and neighbours.
  EXPECT_EQ(segment.resolve_commit_id_prefix(*HexPrefix::try_from_hex("0a")),
            PrefixResolution<CommitId>::single_match(hex_id("0a01")));
  // Every commit id starts with 0, so the one-digit prefix 0 is ambiguous. A full id resolves just
  // like a prefix that only it matches.
  EXPECT_EQ(segment.resolve_commit_id_prefix(*HexPrefix::try_from_hex("0")),
            PrefixResolution<CommitId>::ambiguous_match());
  EXPECT_EQ(segment.resolve_commit_id_prefix(*HexPrefix::try_from_hex("0a01")),
            PrefixResolution<CommitId>::single_match(hex_id("0a01")));
  EXPECT_EQ(segment.resolve_commit_id_prefix(*HexPrefix::try_from_hex("1")), PrefixResolution<CommitId>::no_match());
  // Neighbours are the nearest ids below and above in sorted order (0501 < 0a01 < 0f01), skipping
  // the id itself. An id that is not stored, like 0a00, gets 0501 and 0a01 on either side.
  EXPECT_EQ(segment.resolve_neighbor_commit_ids(hex_id("0a01")), Neighbors<CommitId>(hex_id("0501"), hex_id("0f01")));
  EXPECT_EQ(segment.resolve_neighbor_commit_ids(hex_id("0001")), Neighbors<CommitId>(std::nullopt, hex_id("0501")));
  EXPECT_EQ(segment.resolve_neighbor_commit_ids(hex_id("0a00")), Neighbors<CommitId>(hex_id("0501"), hex_id("0a01")));
  EXPECT_EQ(segment.resolve_neighbor_change_ids(chid("00c1")), Neighbors<ChangeId>(std::nullopt, chid("00c2")));
  EXPECT_EQ(segment.resolve_neighbor_change_ids(chid("00c2")), Neighbors<ChangeId>(chid("00c1"), std::nullopt));
}

TEST(CommitSegmentTest, ThreeCommitsWriteAndReadBackByteExact) {
  const std::string expected = unhex(kThreeCommits);
  // The 110 bytes follow from the writer's layout: a 24-byte header, three 18-byte entries, 12
  // bytes of commit lookup, two 2-byte change ids, two change lookup words, and two change
  // overflow words for the shared change id.
  ASSERT_EQ(expected.size(), 110u);
  // Hex is compared first so that a mismatch prints readable digits. The next check compares the
  // raw bytes.
  EXPECT_EQ(hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(expected.data()), expected.size())),
            hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(serialize_commit_segment(three_commits()).data()), 110)));
  EXPECT_EQ(serialize_commit_segment(three_commits()), expected);

  auto segment = load_bytes(expected);
  ASSERT_TRUE(segment);
  expect_three_commits(*segment);
  // The in-memory segment answers alike.
  expect_three_commits(three_commits());

  // Copying the loaded segment into a new one writes the same bytes.
  auto copy = MutableCommitIndexSegment::full(2, 2);
  // add_commits_from re-adds each commit of the loaded file. Equal bytes show that positions,
  // parent order and change grouping all survive the round trip.
  copy.add_commits_from(*segment);
  EXPECT_EQ(serialize_commit_segment(copy), expected);
}

TEST(CommitSegmentTest, EmptySegmentIs24BytesAndAnswersNothing) {
  // A full segment with no commits writes only the six header words: version, a zero parent-name
  // length, zero commits, zero change ids and the two zero overflow counts.
  const std::string bytes = serialize_commit_segment(MutableCommitIndexSegment::full(2, 2));
  EXPECT_EQ(bytes, unhex("06000000 00000000 00000000 00000000 00000000 00000000"));
  auto segment = load_bytes(bytes);
  ASSERT_TRUE(segment);
  EXPECT_FALSE(segment->commit_id_to_pos(hex_id("0a01")));
  EXPECT_EQ(segment->resolve_commit_id_prefix(*HexPrefix::try_from_hex("0")), PrefixResolution<CommitId>::no_match());
  EXPECT_EQ(segment->resolve_neighbor_commit_ids(hex_id("0a01")), Neighbors<CommitId>());
}

TEST(CommitSegmentTest, ManyParentsAndChainedSegments) {
  auto root = MutableCommitIndexSegment::full(2, 2);
  // Five parentless commits, 0100 to 0104, so the base file holds global positions 0 to 4.
  for (int i = 0; i < 5; ++i) root.add_commit_data(hex_id(fmt::format("010{}", i)), chid(fmt::format("020{}", i)), {});
  auto base = load_bytes(serialize_commit_segment(root));
  auto top = MutableCommitIndexSegment::incremental(base);
  std::vector<CommitId> five;
  // The parents are listed newest first, 0104 down to 0100, to check that the stored order is the
  // given order and not a sorted one.
  for (int i = 0; i < 5; ++i) five.push_back(hex_id(fmt::format("010{}", 4 - i)));
  top.add_commit_data(hex_id("0300"), chid("0400"), five);
  // Three parents also exceed the two inline parent words, so this commit overflows too.
  top.add_commit_data(hex_id("0301"), chid("0401"), std::span(five).first(3));
  const std::string bytes = serialize_commit_segment(top);
  auto segment = load_bytes(bytes, base);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->num_parent_commits(), 5u);
  EXPECT_EQ(segment->num_parents(LocalCommitPosition{0}), 5u);
  ParentPositions expected;
  for (uint32_t i = 0; i < 5; ++i) expected.push_back(GlobalCommitPosition{4 - i});
  EXPECT_EQ(segment->parent_positions(LocalCommitPosition{0}), expected);
  // The second overflowing commit's first parent word is NOT 5.
  const size_t second_entry = 8 + 128 + 16 + 18;
  EXPECT_EQ(read_u32(bytes, second_entry + 4), ~uint32_t{5});
  // Both top commits have only root parents of generation 0, so each has generation 1.
  EXPECT_EQ(segment->generation_number(LocalCommitPosition{1}), 1u);
}

// Damaged files: each load fails with the kind and text shown.
TEST(CommitSegmentTest, DamagedFilesAreLoadErrors) {
  testing::TestTempDir dir;
  const std::string good = unhex(kThreeCommits);
  // Stores the bytes under their content hash and returns that name, so a file can be loaded by
  // name.
  const auto write = [&](const std::string& bytes) {
    const std::string name = segment_name_of(bytes);
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return name;
  };
  const std::string root_name = write(good);
  // Turns the good root file into a child that names `parent`. Only the low byte of the length
  // word is set, which is enough for names under 256 characters. The inserted name shifts every
  // later offset.
  const auto with_parent = [&](std::string parent) {
    std::string bytes = good;
    std::string len(4, '\0');
    len[0] = static_cast<char>(parent.size());
    bytes.replace(4, 4, len);
    bytes.insert(8, parent);
    return bytes;
  };
  // Overwrites one 32-bit word of the good file and keeps its length unchanged.
  const auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    put_u32(bytes, at, value);
    return bytes;
  };
  struct Case {
    std::string label;
    std::string bytes;
    std::string error;
  };
  // A real name with its first character made upper-case: the length is right, but it is no longer
  // lower-case hex.
  std::string upper = root_name;
  upper[0] = 'A';
  // Offsets follow the root layout of a 24-byte header and 18-byte entries. 24+12 is commit 0's
  // change row, and 2 is past the two change ids. 24+18+4 is commit 1's first parent. 24+36 is
  // commit 2's generation. 24+54 is the first commit-lookup word, and 3 is not a valid position. A
  // length word of 0x7fffffff asks for more name bytes than the file holds.
  std::vector<Case> cases = {
      {"version 5", patched(0, 5), "Unexpected commit index version"},
      {"byte more", good + "x", "unexpected data length"},
      {"byte less", good.substr(0, good.size() - 1), "unexpected data length"},
      {"127 digits", with_parent(root_name.substr(1)), "parent file name is not valid hex"},
      {"upper case", with_parent(upper), "parent file name is not valid hex"},
      {"huge length word", patched(4, 0x7fffffff), "failed to fill whole buffer"},
      {"parent not below child", patched(24 + 18 + 4, 1), "parent position of commit 1 is not below it"},
      {"change row out of range", patched(24 + 12, 2), "change-id row of commit 0 is out of range"},
      {"lookup out of range", patched(24 + 54, 3), "commit lookup entry is out of range"},
      {"generation wrong", patched(24 + 36, 7), "generation number of commit 2 is wrong"},
      {"missing parent", with_parent(std::string(128, 'e')), "No such file or directory"},
  };
  // Each damaged file is written under its own hash, so it never replaces the good root that the
  // with_parent cases point to.
  for (const Case& c : cases) {
    const std::string name = write(c.bytes);
    auto loaded = ReadonlyCommitIndexSegment::load(dir.path(), name, 2, 2);
    ASSERT_FALSE(loaded) << c.label;
    const auto& e = loaded.error();
    // A version mismatch carries no I/O error, so its text comes from the load error itself. Every
    // other case reads the inner I/O error.
    const std::string text = e.kind == ReadonlyIndexLoadError::Kind::kUnexpectedVersion ? e.message()
                                                                                         : e.error.message();
    EXPECT_EQ(text, c.error) << c.label;
  }
  // A file that names itself as its parent.
  const std::string looping_name(128, 'a');
  // Written under a chosen name, not its hash, so that its contents can name the file itself. The
  // load fails as invalid data, and the outer message names the file.
  std::ofstream(dir.path() / looping_name, std::ios::binary) << with_parent(looping_name);
  auto loop = ReadonlyCommitIndexSegment::load(dir.path(), looping_name, 2, 2);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().error.kind, IoError::Kind::kInvalidData);
  EXPECT_EQ(loop.error().message(), fmt::format("Failed to load commit index file '{}'", looping_name));

  // A directory in place of a file is an ordinary I/O error.
  fs::create_directory(dir.path() / std::string(128, 'd'));
  // A directory under a valid name fails as kOther, which reindex_notice in store.cc does not
  // treat as damage.
  auto directory = ReadonlyCommitIndexSegment::load(dir.path(), std::string(128, 'd'), 2, 2);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().error.kind, IoError::Kind::kOther);
}

TEST(MutableSegmentTest, AddingIsIdempotentAndKeepsParentOrder) {
  auto base = load_bytes(serialize_commit_segment(three_commits()));
  auto top = MutableCommitIndexSegment::incremental(base);
  top.add_commit_data(hex_id("0a01"), chid("00c1"), {});  // in the parent file
  // A commit that is already in the parent file is skipped, so no local commit is added.
  EXPECT_EQ(top.num_local_commits(), 0u);
  const CommitId parents[] = {hex_id("0f01"), hex_id("0a01")};
  top.add_commit_data(hex_id("0b00"), chid("00c3"), parents);
  // The repeated add is skipped too, so one local commit remains.
  top.add_commit_data(hex_id("0b00"), chid("00c3"), parents);
  EXPECT_EQ(top.num_local_commits(), 1u);
  // Parents keep the given order, 0f01 (position 2) before 0a01 (position 0), rather than being
  // sorted.
  EXPECT_EQ(top.parent_positions(LocalCommitPosition{0}),
            (ParentPositions{GlobalCommitPosition{2}, GlobalCommitPosition{0}}));
  // This is one more than 0f01's generation of 2.
  EXPECT_EQ(top.generation_number(LocalCommitPosition{0}), 3u);
}

TEST(SquashTest, AbsorbsAncestorsNoLargerThanTwiceTheGathered) {
  // Segments of 1000, 300, 40 and 10 commits (root first), then 5 new.
  int next = 0;
  // Appends n commits in a single chain, each with the previous one as its only parent. Ids are 8
  // hex digits to fit the 4-byte lengths. `next` keeps counting across segments, so ids stay
  // unique.
  const auto add = [&](MutableCommitIndexSegment& s, int n) {
    for (int i = 0; i < n; ++i, ++next) {
      std::vector<CommitId> parents;
      if (next > 0) parents.push_back(hex_id(fmt::format("{:08x}", next - 1)));
      s.add_commit_data(hex_id(fmt::format("{:08x}", next)), chid(fmt::format("{:08x}", next)), parents);
    }
  };
  ReadonlySegmentPtr parent;
  // Each segment is loaded over the previous one, so the newest file of the chain holds 10
  // commits.
  for (int n : {1000, 300, 40, 10}) {
    auto s = parent ? MutableCommitIndexSegment::incremental(parent) : MutableCommitIndexSegment::full(4, 4);
    add(s, n);
    parent = load_bytes(serialize_commit_segment(s), parent, 4, 4);
  }
  auto top = MutableCommitIndexSegment::incremental(parent);
  add(top, 5);
  // Worked through: 5 commits are gathered. The 10-commit file is not more than 2×5, so it joins
  // and the total becomes 15. The 40-commit file exceeds 2×15 = 30, so absorbing stops there and
  // that file becomes the parent.
  auto squashed = squash_commit_segment(std::move(top));
  EXPECT_EQ(squashed.num_local_commits(), 15u);
  EXPECT_EQ(squashed.parent_file()->num_local_commits(), 40u);
  // The first local commit is the first commit of the absorbed 10-commit file, which comes after
  // 1000+300+40 earlier commits.
  EXPECT_EQ(squashed.commit_id(LocalCommitPosition{0}), hex_id(fmt::format("{:08x}", 1340)));

  // Builds one base file with new commits over it. `next` is reset so ids restart at 0.
  const auto single = [&](int base_count, int new_count) {
    next = 0;
    auto s = MutableCommitIndexSegment::full(4, 4);
    add(s, base_count);
    auto t = MutableCommitIndexSegment::incremental(load_bytes(serialize_commit_segment(s), nullptr, 4, 4));
    add(t, new_count);
    return squash_commit_segment(std::move(t));
  };
  // 1000 is not more than 2×600 = 1200, so the base is absorbed and the result has no parent.
  auto absorbed = single(1000, 600);
  EXPECT_EQ(absorbed.num_local_commits(), 1600u);
  EXPECT_FALSE(absorbed.parent_file());
  // 2×100 = 200 is below 1000, so nothing is absorbed and only the 100 new commits are local.
  EXPECT_EQ(single(1000, 100).num_local_commits(), 100u);
}

TEST(ChangedPathSegmentTest, WritesEachPathOnceAndReadsBack) {
  const auto p = [](const char* s) { return *repo_path::RepoPathBuf::from_internal_string(s); };
  MutableChangedPathIndexSegment m;
  // Three commits: one changes b and a/c, one changes nothing, and one changes a/c again.
  m.entries = {{p("b"), p("a/c")}, {}, {p("a/c")}};
  const std::string bytes = serialize_changed_path_segment(m);
  // version, f=3, g=3, h=2, n=4; t: 0 2 2 3; rows: b=1, a/c=0, a/c=0; o: 0 3 4; "a/cb"
  EXPECT_EQ(bytes, unhex("00000000 03000000 03000000 02000000 04000000 |"
                         "00000000 02000000 02000000 03000000 | 01000000 00000000 00000000 |"
                         "00000000 03000000 04000000 | 612f6362"));
  auto loaded = ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bytes), "x");
  ASSERT_TRUE(loaded);
  // Paths come back in each commit's own order, b before a/c, even though the stored path list is
  // sorted.
  EXPECT_EQ((*loaded)->changed_paths(0), (std::vector<repo_path::RepoPath>{p("b"), p("a/c")}));
  EXPECT_TRUE((*loaded)->changed_paths(1).empty());

  // The readonly segment covers global positions 10 to 12, and add_changed_paths appends position
  // 13 to the mutable segment.
  CompositeChangedPathIndex composite;
  composite.start_commit_pos = GlobalCommitPosition{10};
  composite.readonly_segments = {*loaded};
  composite.num_commits = 3;
  composite.mutable_segment.emplace();
  composite.add_changed_paths({p("z")});
  // Positions outside 10..13 give no answer. Commit 11 is different: it is covered but changed
  // nothing, so it gives an empty list.
  EXPECT_FALSE(composite.changed_paths(GlobalCommitPosition{9}));
  EXPECT_EQ(composite.changed_paths(GlobalCommitPosition{11}), std::vector<repo_path::RepoPathBuf>{});
  EXPECT_EQ(composite.changed_paths(GlobalCommitPosition{13}), std::vector<repo_path::RepoPathBuf>{p("z")});
  EXPECT_FALSE(composite.changed_paths(GlobalCommitPosition{14}));

  std::string bad_version = bytes;
  put_u32(bad_version, 0, 1);
  auto v = ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bad_version), "x");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().found_version, 1u);
  EXPECT_EQ(v.error().message(), "Unexpected changed-path index version");
  std::string bad_row = bytes;
  // 20 + 16 skips the five header words and the four cumulative-count words, landing on the first
  // row. A row of 2 is past the two stored paths.
  put_u32(bad_row, 20 + 16, 2);
  EXPECT_EQ(ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bad_row), "x").error().error.message(),
            "changed-path row is out of range");
  EXPECT_EQ(ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bytes + "x"), "x").error().error.message(),
            "unexpected data length");
  // Ten bytes end inside the header, so reading runs out before any length check is reached.
  EXPECT_EQ(ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bytes.substr(0, 10)), "x").error().error.kind,
            IoError::Kind::kUnexpectedEof);
  // With text offsets 0, 3 and 4, the damaged text splits into "a//" and "b", which the load
  // rejects as invalid data.
  std::string bad_text = bytes;
  bad_text[bad_text.size() - 3] = '/';  // "a//b"-like damage: "a//b"
  bad_text[bad_text.size() - 2] = '/';
  EXPECT_EQ(ReadonlyChangedPathIndexSegment::load_from(MappedBytes(bad_text), "x").error().error.kind,
            IoError::Kind::kInvalidData);
}

}  // namespace
}  // namespace vz_lib::default_index
