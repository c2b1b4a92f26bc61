/*
 * Tests DefaultMutableIndex::merge_in over indexes saved through a temporary DefaultIndexStore.
 * Commits come from numbered chains whose ids encode the number, and the checks count commits and
 * read changed paths after merging. The fixture's helpers build chains, save an index under a
 * fresh operation id, and list which numbered ids an index holds.
 */
#include <gtest/gtest.h>

#include "default_index/indexes.h"
#include "default_index/segment_writer.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/default_index.h"

namespace vz_lib::default_index {
namespace {

// A 4-byte id: the number's high and low bytes, then two zero bytes, matching the id length 4 of
// the indexes built below.
CommitId cid(int n) { return CommitId(std::vector<uint8_t>{uint8_t(n >> 8), uint8_t(n), 0, 0}); }

class MergeInTest : public ::testing::Test {
 protected:
  // Saves the index under a made-up operation and gives it back readonly.
  std::shared_ptr<const DefaultReadonlyIndex> save(std::unique_ptr<DefaultMutableIndex> index) {
    // Each save gets a different operation id, 64 bytes all equal to the incremented counter.
    const op_store::OperationId op(std::vector<uint8_t>(64, static_cast<uint8_t>(++ops_)));
    return *store_.save_mutable_index(std::move(index), op);
  }
  static void add_chain(DefaultMutableIndex& index, int from, int to, int parent) {
    for (int n = from; n < to; ++n) {
      std::vector<CommitId> parents;
      // Commit 0 has no parent; the first commit of a range takes `parent` when it is not
      // negative, every other commit the previous number, so add_chain(100, 110, -1) hangs 100 on
      // 99.
      if (n > 0) parents.push_back(cid(n == from && parent >= 0 ? parent : n - 1));
      index.add_commit_data(cid(n), ChangeId(std::vector<uint8_t>(4, static_cast<uint8_t>(n))), parents);
    }
  }
  static std::vector<CommitId> all(const index::Index& index, int below) {
    std::vector<CommitId> out;
    for (int n = 0; n < below; ++n) {
      if (*index.has_id(cid(n))) out.push_back(cid(n));
    }
    return out;
  }

  testing::TestTempDir dir_;
  DefaultIndexStore store_{dir_.path()};
  int ops_ = 0;
};

TEST_F(MergeInTest, CopiesOnlyWhatTheOtherChainAddsOnce) {
  auto base_index = DefaultMutableIndex::full(4, 4);
  add_chain(*base_index, 0, 100, -1);
  const auto base = save(std::move(base_index));

  // Theirs: two more segments on the base (10 commits, then 4).
  auto theirs_index = base->start_default_modification();
  add_chain(*theirs_index, 100, 110, -1);
  auto theirs_mid = save(std::move(theirs_index));
  theirs_index = theirs_mid->start_default_modification();
  add_chain(*theirs_index, 110, 114, -1);
  const auto theirs = save(std::move(theirs_index));
  ASSERT_EQ(theirs->segment()->num_local_commits(), 4u);

  // Ours: a side branch on the base, plus one of their commits already.
  auto ours = base->start_default_modification();
  add_chain(*ours, 200, 205, 99);
  ours->add_commit_data(cid(100), ChangeId(std::vector<uint8_t>(4, 100)), std::vector<CommitId>{cid(99)});
  const uint32_t before = ours->num_commits();
  ASSERT_TRUE(ours->merge_in(*theirs));
  // Of their 14 commits, 100 is already ours, so 101 to 113 make 13 new ones; the ids then are 100
  // of the base, 14 of theirs and the 5 side-branch commits 200 to 204.
  EXPECT_EQ(ours->num_commits(), before + 13);
  EXPECT_EQ(all(ours->as_index(), 300).size(), 100u + 14 + 5);
  EXPECT_TRUE(*ours->as_index().is_ancestor(cid(100), cid(113)));

  // Merging an index whose chain is ours adds nothing.
  auto same = base->start_default_modification();
  // Every commit of base is already in same, so the count stays at 100.
  ASSERT_TRUE(same->merge_in(*base));
  EXPECT_EQ(same->num_commits(), 100u);
}

TEST_F(MergeInTest, ChangedPathsAreCopiedWhileTheOtherIndexCoversThem) {
  const auto p = [](const char* s) { return std::vector{*repo_path::RepoPathBuf::from_internal_string(s)}; };
  CompositeChangedPathIndex paths;
  paths.start_commit_pos = GlobalCommitPosition{0};
  paths.mutable_segment.emplace();
  auto base_index = std::make_unique<DefaultMutableIndex>(MutableCommitIndexSegment::full(4, 4), std::move(paths));
  add_chain(*base_index, 0, 3, -1);
  // One changed-path entry for each base commit, starting at position 0.
  for (int i = 0; i < 3; ++i) base_index->composite().changed_path_index().add_changed_paths(p("a"));
  const auto base = save(std::move(base_index));

  auto theirs_index = base->start_default_modification();
  add_chain(*theirs_index, 3, 5, -1);
  theirs_index->composite().changed_path_index().add_changed_paths(p("b"));  // covers 3 only
  const auto theirs = save(std::move(theirs_index));

  auto ours = base->start_default_modification();
  ASSERT_TRUE(ours->merge_in(*theirs));
  // Commit 3 carries their entry over; commit 4 gets none because theirs covered only commit 3.
  EXPECT_EQ(*ours->as_index().changed_paths_in_commit(cid(3)), p("b"));
  EXPECT_EQ(*ours->as_index().changed_paths_in_commit(cid(4)), std::nullopt);

  // An index without changed paths copies none.
  auto plain = DefaultMutableIndex::full(4, 4);
  add_chain(*plain, 0, 3, -1);
  auto plain_saved = save(std::move(plain));
  auto other = plain_saved->start_default_modification();
  ASSERT_TRUE(other->merge_in(*theirs));
  EXPECT_EQ(*other->as_index().changed_paths_in_commit(cid(3)), std::nullopt);
}

}  // namespace
}  // namespace vz_lib::default_index
