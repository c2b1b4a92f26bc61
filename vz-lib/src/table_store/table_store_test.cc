/*
 * Tests the on-disk table store: that a table's serialized form round-trips through parsing, that
 * damaged segment bytes are rejected, and that saving either keeps a parent or squashes into a new
 * root. They also cover how several heads, including heads from two forked processes, are merged
 * back into one, and how bad head names, missing segments and self-parenting segments surface as
 * errors. Each fixture test gets a fresh temporary directory with an empty heads subdirectory, and
 * every store uses 2-byte keys.
 */
#include "vz_lib/table_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "testing/test_temp_dir.h"
#include "vz_lib/content_hash.h"
#include "util/hex_util.h"

namespace vz_lib::table_store {
namespace {

namespace fs = std::filesystem;

class TableStoreTest : public ::testing::Test {
 protected:
  // The heads directory must exist before a store reads heads; the last case of
  // BadHeadNamesAndMissingSegmentsAreErrors shows that a store whose heads directory is missing
  // fails with a heads error.
  void SetUp() override { fs::create_directories(dir() / "heads"); }
  const fs::path& dir() const { return temp_.path(); }
  std::vector<std::string> head_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir() / "heads")) names.push_back(e.path().filename().string());
    return names;
  }
  size_t segment_files() const {
    size_t n = 0;
    // Adds the bool from is_segment_name, so only files whose names pass that check are counted;
    // the heads directory and the lock file are not.
    for (const auto& e : fs::directory_iterator(dir())) n += is_segment_name(e.path().filename().string());
    return n;
  }
  // Builds a 2-byte key with the high byte first to match the store's key size of 2; for example,
  // key(1000) is the bytes 0x03 then 0xE8.
  static std::string key(int i) { return std::string{static_cast<char>(i >> 8), static_cast<char>(i & 0xff)}; }

  testing::TestTempDir temp_;
};

TEST(MutableTableTest, SerializesTheDocumentedLayout) {
  auto table = MutableTable::new_root(2);
  table.add_entry(std::string("\x03\x04", 2), "");
  table.add_entry(std::string("\x01\x02", 2), "ab");
  // The exact bytes expected from serialize(), so any change to the layout fails here before it
  // reaches any data on disk.
  const std::string expected("\0\0\0\0\2\0\0\0\1\2\0\0\0\0\3\4\2\0\0\0ab", 22);
  EXPECT_EQ(table.serialize(), expected);
  auto parsed = ReadonlyTable::parse(expected, "x", 2, nullptr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)->get_value(std::string("\x01\x02", 2)), "ab");
  // An empty value is stored and read back as an empty string, which is distinct from the nullopt
  // returned for an absent key on the next line.
  EXPECT_EQ((*parsed)->get_value(std::string("\x03\x04", 2)), "");
  EXPECT_EQ((*parsed)->get_value(std::string("\x02\x02", 2)), std::nullopt);
}

TEST(ReadonlyTableTest, DamagedSegmentsAreErrors) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short", std::string("\0\0", 2)},
      {"parent past end", std::string("\x10\0\0\0abc", 7)},
      {"parent not a name", std::string("\3\0\0\0abc\0\0\0\0", 11)},
      {"index past end", std::string("\0\0\0\0\5\0\0\0\1\2\0\0\0\0", 14)},
      {"offsets decrease",
       std::string("\0\0\0\0\2\0\0\0\1\2\2\0\0\0\3\4\1\0\0\0ab", 22)},
      {"first offset not 0", std::string("\0\0\0\0\1\0\0\0\1\2\1\0\0\0ab", 16)},
      {"offset past end", std::string("\0\0\0\0\2\0\0\0\1\2\0\0\0\0\3\4\x09\0\0\0", 20)},
  };
  // Every damaged form fails with the same outer message that names the segment, whatever the
  // cause.
  for (const auto& c : cases) {
    auto parsed = ReadonlyTable::parse(c.bytes, "seg", 2, nullptr);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().message(), "Failed to load table segment 'seg'") << c.what;
  }
  // An upper-case name is no segment name either.
  const std::string upper = std::string("\x80\0\0\0", 4) + std::string(127, 'a') + "A" + std::string(4, '\0');
  auto bad_parent = ReadonlyTable::parse(upper, "seg", 2, nullptr);
  ASSERT_FALSE(bad_parent);
  // err carries the inner cause, which the outer message does not show.
  EXPECT_EQ(bad_parent.error().err->message(), "parent file name is not valid hex");
}

TEST_F(TableStoreTest, FirstHeadIsTheEmptyRootSegment) {
  TableStore store(dir(), 2);
  auto head = store.get_head();
  ASSERT_TRUE(head);
  const std::string empty(8, '\0');
  // The first head is the empty root, and its name is the hex of the Blake2b-512 digest of its
  // serialized bytes, so segment names are content hashes.
  EXPECT_EQ((*head)->name(), hex_util::encode_hex(content_hash::Blake2b512::digest(empty)));
  EXPECT_EQ(head_names(), std::vector<std::string>{(*head)->name()});
  auto again = store.get_head();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), head->get());
  // Saving nothing on a head writes nothing and gives the head.
  auto same = store.save_table((*head)->start_mutation());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), head->get());
  EXPECT_EQ(segment_files(), 1u);
}

TEST_F(TableStoreTest, SquashRuleAndLookupsThroughTheChain) {
  TableStore store(dir(), 2);
  auto root = MutableTable::new_root(2);
  for (int i = 0; i < 10; ++i) root.add_entry(key(i), "v" + std::to_string(i));
  auto ten = store.save_table(std::move(root));
  ASSERT_TRUE(ten);

  auto one = (*ten)->start_mutation();
  one.add_entry(key(3), "new");
  auto small = store.save_table(std::move(one));
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)->parent(), *ten);  // 2 x 1 < 10 keeps the parent
  EXPECT_EQ((*small)->get_value(key(3)), "new");
  EXPECT_EQ((*small)->get_value(key(0)), "v0");
  EXPECT_EQ(head_names(), std::vector<std::string>{(*small)->name()});

  // Adds five keys, 8 through 12, of which 8 and 9 already exist in the parent; since 2 x 5 is not
  // less than 10, the save squashes into a root holding 10 + 3 new keys = 13 entries.
  auto five = (*ten)->start_mutation();
  for (int i = 8; i < 13; ++i) five.add_entry(key(i), "w");
  auto squashed = store.save_table(std::move(five));
  ASSERT_TRUE(squashed);
  EXPECT_EQ((*squashed)->parent(), nullptr);
  EXPECT_EQ((*squashed)->segment_num_entries(), 13u);
  EXPECT_EQ((*squashed)->get_value(key(9)), "w");

  // A fresh store reads the chain back from disk.
  TableStore fresh(dir(), 2);
  auto loaded = fresh.load_table((*small)->name());
  ASSERT_TRUE(loaded);
  // small still chains to ten, so key(9) keeps its old value through the parent.
  EXPECT_EQ((*loaded)->get_value(key(9)), "v9");
  // 11 is the 10 entries in the parent plus the 1 in small's own segment, even though key(3)
  // appears in both, so num_entries counts across the chain's segments rather than counting
  // distinct keys.
  EXPECT_EQ((*loaded)->num_entries(), 11u);
}

TEST_F(TableStoreTest, SeveralHeadsMergeUnderTheLock) {
  TableStore store(dir(), 2);
  auto base = MutableTable::new_root(2);
  for (int i = 0; i < 20; ++i) base.add_entry(key(i), "base");
  auto head = store.save_table(std::move(base));
  ASSERT_TRUE(head);
  auto a = (*head)->start_mutation();
  a.add_entry(key(100), "a");
  auto b = (*head)->start_mutation();
  b.add_entry(key(200), "b");
  ASSERT_TRUE(store.save_table(std::move(a)));
  // The second writer started from the same head, as another process would.
  std::ofstream(dir() / "heads" / (*head)->name()).flush();
  ASSERT_TRUE(store.save_table(std::move(b)));
  EXPECT_EQ(head_names().size(), 2u);

  TableStore other(dir(), 2);
  // A store that finds two heads merges them into one head, removes the extra head file, and
  // leaves no lock file behind.
  auto merged = other.get_head();
  ASSERT_TRUE(merged);
  EXPECT_EQ((*merged)->get_value(key(100)), "a");
  EXPECT_EQ((*merged)->get_value(key(200)), "b");
  EXPECT_EQ((*merged)->get_value(key(5)), "base");
  EXPECT_EQ(head_names(), std::vector<std::string>{(*merged)->name()});
  EXPECT_FALSE(fs::exists(dir() / "lock"));
}

TEST_F(TableStoreTest, TwoProcessesSavingLeaveOneHeadAfterTheNextLockedRead) {
  for (int p = 0; p < 2; ++p) {
    // Each child writes 20 distinct keys; child p uses key(p * 1000 + i), so child 1's last key is
    // key(1019).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TableStore store(dir(), 2);
      for (int i = 0; i < 20; ++i) {
        auto locked = store.get_head_locked();
        // _exit ends the child without running the fixture's destructor, which would otherwise
        // remove the shared temporary directory while the other child and the parent still use it.
        if (!locked) ::_exit(1);
        auto t = locked->first->start_mutation();
        t.add_entry(key(p * 1000 + i), "x");
        if (!store.save_table(std::move(t))) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (int p = 0; p < 2; ++p) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TableStore store(dir(), 2);
  auto locked = store.get_head_locked();
  ASSERT_TRUE(locked);
  // A read through get_head_locked leaves exactly one head, however the two children's saves
  // interleaved.
  EXPECT_EQ(head_names().size(), 1u);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(locked->first->get_value(key(p * 1000 + i)));
  }
}

TEST_F(TableStoreTest, BadHeadNamesAndMissingSegmentsAreErrors) {
  TableStore store(dir(), 2);
  std::ofstream(dir() / "heads" / "not-a-segment").flush();
  auto bad = store.get_head();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to load table heads");
  fs::remove(dir() / "heads" / "not-a-segment");

  // 128 hex characters form a valid segment name for which no segment file exists, so the error is
  // kLoadSegment and carries that name, not a heads error.
  const std::string missing(128, 'a');
  std::ofstream(dir() / "heads" / missing).flush();
  auto gone = store.get_head();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, TableStoreError::Kind::kLoadSegment);
  EXPECT_EQ(gone.error().name, missing);

  TableStore no_heads(dir() / "nowhere", 2);
  auto none = no_heads.get_head();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Failed to load table heads");
}

TEST_F(TableStoreTest, ASegmentNamingItselfIsACycleNotALoop) {
  const std::string name(128, 'b');
  std::string bytes("\x80\0\0\0", 4);
  bytes += name;
  bytes += std::string(4, '\0');
  std::ofstream(dir() / name) << bytes;
  TableStore store(dir(), 2);
  // The segment gives its own name as its parent, and loading must fail with kLoadSegment instead
  // of following the parent link forever.
  auto loaded = store.load_table(name);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, TableStoreError::Kind::kLoadSegment);
}

}  // namespace
}  // namespace vz_lib::table_store
