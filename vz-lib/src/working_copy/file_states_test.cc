/*
 * Unit tests for the working-copy file-state helpers: millisecond mtime conversion, the numeric
 * file-type codes, merging changed and deleted paths into a FileStatesMap, position lookups and
 * loading from stored protobuf entries. Small helpers build maps through merge_in and flatten them
 * to (path, mtime) pairs, so each case compares whole contents in order.
 */
#include "working_copy/file_states.h"

#include <gtest/gtest.h>

namespace vz_lib::local_working_copy {
namespace {

RepoPathBuf path(std::string_view text) { return *RepoPathBuf::from_internal_string(std::string(text)); }

// Non-executable regular file with the given mtime in milliseconds, the given size and no conflict
// data.
FileState normal_file(int64_t mtime, uint64_t size = 0) { return {FileType::normal(false), {mtime}, size, {}}; }

// Merges every entry into an empty map with no deletions, so the input need not be sorted;
// merge_in puts the entries in path order.
FileStatesMap map_of(const std::vector<std::pair<std::string, FileState>>& entries) {
  std::vector<std::pair<RepoPathBuf, FileState>> changed;
  for (const auto& [text, state] : entries) changed.emplace_back(path(text), state);
  FileStatesMap map;
  map.merge_in(std::move(changed), {});
  return map;
}

// Flattens a map to (path, mtime) pairs in stored order, which lets tests check both membership
// and ordering.
std::vector<std::pair<std::string, int64_t>> contents(const FileStatesMap& map) {
  std::vector<std::pair<std::string, int64_t>> out;
  auto all = map.all();
  for (size_t i = 0; i < all.size(); ++i) {
    auto [p, state] = all.at(i);
    out.emplace_back(std::string(p.as_internal_file_string()), state.mtime.value);
  }
  return out;
}

TEST(FileStatesTest, MtimeConversion) {
  struct Case {
    struct timespec time;
    std::optional<int64_t> millis;
  };
  // The expected values show truncation toward zero on the whole time: -1 s plus 999.5 ms is
  // -0.0005 s and gives 0, not -1. Seconds too large to express in milliseconds give nullopt.
  const Case cases[] = {
      {{-2, 500'000'000}, -1500},  // 1.5 s before the epoch
      {{-1, 999'500'000}, 0},      // half a millisecond before it
      {{0, 0}, 0},
      {{1, 900'000}, 1000},        // 1.0009 s after it
      {{INT64_MAX, 0}, std::nullopt},
      {{INT64_MIN, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto millis = mtime_from_timespec(c.time);
    // Reduces the result to a plain optional millisecond count and prints tv_sec to identify the
    // failing case.
    EXPECT_EQ(millis ? std::optional<int64_t>(millis->value) : std::nullopt, c.millis) << c.time.tv_sec;
  }
}

TEST(FileStatesTest, FileTypeCodes) {
  // Code 0 is a non-executable regular file, 1 a symlink, 2 an executable file and 4 a git
  // submodule; 3, 5 and -1 all fall back to a non-executable regular file.
  EXPECT_EQ(file_type_from_code(0), FileType::normal(false));
  EXPECT_EQ(file_type_from_code(1), FileType::symlink());
  EXPECT_EQ(file_type_from_code(2), FileType::normal(true));
  EXPECT_EQ(file_type_from_code(3), FileType::normal(false));
  EXPECT_EQ(file_type_from_code(4), FileType::git_submodule());
  EXPECT_EQ(file_type_from_code(5), FileType::normal(false));
  EXPECT_EQ(file_type_from_code(-1), FileType::normal(false));
  // Each listed type encodes to a code that decodes back to the same type.
  for (FileType type : {FileType::normal(false), FileType::normal(true), FileType::symlink(), FileType::git_submodule()}) {
    EXPECT_EQ(file_type_from_code(file_type_code(type)), type);
  }
}

TEST(FileStatesTest, MergeIn) {
  const FileStatesMap base = map_of({{"a", normal_file(1)}, {"a/b", normal_file(2)}, {"c", normal_file(3)}});
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, FileState>> changed;
    std::vector<std::string> deleted;
    std::vector<std::pair<std::string, int64_t>> expected;
  };
  // Paths sort by component, not by raw bytes: "a/b" comes before "a-b" even though '-' is below
  // '/', because its first component is "a". A path that is both changed and deleted keeps its
  // changed state, and deleting an absent path is ignored.
  const Case cases[] = {
      {"nothing to merge", {}, {}, {{"a", 1}, {"a/b", 2}, {"c", 3}}},
      {"replace and add in order",
       {{"a/b", normal_file(20)}, {"a-b", normal_file(9)}, {"d", normal_file(4)}},
       {},
       {{"a", 1}, {"a/b", 20}, {"a-b", 9}, {"c", 3}, {"d", 4}}},
      {"delete", {}, {"a", "c"}, {{"a/b", 2}}},
      {"changed wins over deleted", {{"c", normal_file(30)}}, {"c"}, {{"a", 1}, {"a/b", 2}, {"c", 30}}},
      {"deleting an unknown path", {}, {"zz"}, {{"a", 1}, {"a/b", 2}, {"c", 3}}},
  };
  for (const auto& c : cases) {
    // Each case starts from a copy of base, so earlier cases can't leak into later ones.
    FileStatesMap map = base;
    std::vector<std::pair<RepoPathBuf, FileState>> changed;
    for (const auto& [text, state] : c.changed) changed.emplace_back(path(text), state);
    std::set<RepoPathBuf> deleted;
    for (const auto& text : c.deleted) deleted.insert(path(text));
    map.merge_in(std::move(changed), deleted);
    EXPECT_EQ(contents(map), c.expected) << c.name;
  }
}

TEST(FileStatesTest, ExactPositionAndStateRoundTrip) {
  // exact_position returns an index only for a path stored exactly, and nullopt otherwise,
  // including on an empty map.
  EXPECT_EQ(FileStatesMap().all().exact_position(path("a")), std::nullopt);
  FileState conflict{FileType::normal(true), {-7}, 12, MaterializedConflictData{9}};
  FileStatesMap one = map_of({{"b", conflict}});
  EXPECT_EQ(one.all().exact_position(path("a")), std::nullopt);
  EXPECT_EQ(one.all().exact_position(path("b")), 0u);
  // The stored state, including conflict data and a negative mtime, comes back unchanged.
  EXPECT_EQ(one.all().get(path("b")), conflict);

  FileStatesMap map = map_of({{"a", normal_file(1)}, {"a/b", normal_file(2)}, {"a-b", normal_file(3)}, {"c", normal_file(4)}});
  // Index 2 for "a-b" and 1 for "a/b" follow the component order a, a/b, a-b, c.
  EXPECT_EQ(map.all().exact_position(path("a-b")), 2u);
  EXPECT_EQ(map.all().exact_position(path("a/b")), 1u);
  EXPECT_EQ(map.all().exact_position(path("b")), std::nullopt);
}

TEST(FileStatesTest, FromProtoSortsOrRefuses) {
  auto entries = [](std::vector<std::string> paths) {
    StoredEntries out;
    for (auto& p : paths) {
      auto* entry = out.Add();
      entry->set_path(p);
      // mutable_state creates an empty state message so each entry has one; an entry without a
      // state is refused further down.
      entry->mutable_state();
    }
    return out;
  };
  // With the sorted flag false, the entries are sorted on load.
  auto sorted = FileStatesMap::from_proto(entries({"a-b", "a/b", "a"}), false);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(contents(*sorted), (std::vector<std::pair<std::string, int64_t>>{{"a", 0}, {"a/b", 0}, {"a-b", 0}}));

  // With the flag true, unsorted input is refused rather than sorted. Duplicates are refused in
  // both modes, as are paths with an empty component or a leading slash.
  EXPECT_FALSE(FileStatesMap::from_proto(entries({"a-b", "a/b"}), true));  // claimed sorted, is not
  EXPECT_FALSE(FileStatesMap::from_proto(entries({"a", "a"}), true));
  EXPECT_FALSE(FileStatesMap::from_proto(entries({"b", "a", "b"}), false));
  EXPECT_FALSE(FileStatesMap::from_proto(entries({"a//b"}), true));
  EXPECT_FALSE(FileStatesMap::from_proto(entries({"/a"}), true));
  StoredEntries stateless;
  stateless.Add()->set_path("a");
  EXPECT_FALSE(FileStatesMap::from_proto(stateless, true));
}

}  // namespace
}  // namespace vz_lib::local_working_copy
