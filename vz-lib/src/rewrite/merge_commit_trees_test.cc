#include <gtest/gtest.h>

#include "default_index/indexes.h"
#include "testing/tree_fixture.h"
#include "vz_lib/rewrite.h"

namespace vz_lib::rewrite {
namespace {

using backend::ChangeId;
using backend::CommitId;
using merge::Merge;

CommitId cid(int n) { return CommitId(std::vector<uint8_t>(4, static_cast<uint8_t>(n))); }

class RecursiveMergeTest : public ::testing::Test {
 protected:
  RecursiveMergeTest() : index_(default_index::DefaultMutableIndex::full(4, 4)) {}
  void add(int n, std::vector<int> parents) {
    std::vector<CommitId> ids;
    for (int p : parents) ids.push_back(cid(p));
    index_->add_commit_data(cid(n), ChangeId(std::vector<uint8_t>(4, static_cast<uint8_t>(n))), ids);
  }
  Merge<CommitId> find(std::vector<int> ids) {
    std::vector<CommitId> commit_ids;
    for (int i : ids) commit_ids.push_back(cid(i));
    return *find_recursive_merge_commits(*store_.store(), index_->as_index(), std::move(commit_ids));
  }

  testing::NativeTestStore store_;
  std::unique_ptr<default_index::DefaultMutableIndex> index_;
};

TEST_F(RecursiveMergeTest, BasesInTheRemovePositions) {
  // Z; X and Y on Z (X newer); c0 merges X and Y, c1 merges Y and X.
  add(1, {});         // Z
  add(2, {1});        // Y
  add(3, {1});        // X
  add(4, {3, 2});     // c0
  add(5, {2, 3});     // c1
  add(6, {3});        // on X
  EXPECT_EQ(find({}), Merge<CommitId>::resolved(store_.store()->root_commit_id()));
  EXPECT_EQ(find({4}), Merge<CommitId>::resolved(cid(4)));
  EXPECT_EQ(find({4, 5}), Merge<CommitId>::from_vec({cid(4), cid(2), cid(1), cid(3), cid(5)}));
  EXPECT_EQ(find({3, 6}), Merge<CommitId>::from_vec({cid(3), cid(3), cid(6)}));
  EXPECT_EQ(find({6, 6}), Merge<CommitId>::from_vec({cid(6), cid(6), cid(6)}));
  // Three commits: the bases of {c0, c1} against the third come second.
  const auto three = find({2, 3, 6});
  EXPECT_EQ(three, Merge<CommitId>::from_vec({cid(2), cid(1), cid(3), cid(3), cid(6)}));
}

TEST_F(RecursiveMergeTest, DeepCrissCrossNeedsNoRecursion) {
  // Two lines that merge each other 2000 times: every level has two bases.
  const auto id = [](int n) { return CommitId(std::vector<uint8_t>{1, uint8_t(n >> 8), uint8_t(n), 0}); };
  const ChangeId change(std::vector<uint8_t>(4, 0));
  index_->add_commit_data(id(0), change, {});
  index_->add_commit_data(id(1), change, std::vector<CommitId>{id(0)});
  index_->add_commit_data(id(2), change, std::vector<CommitId>{id(0)});
  int a = 1;
  int b = 2;
  for (int n = 3; n < 4003; n += 2) {
    index_->add_commit_data(id(n), change, std::vector<CommitId>{id(a), id(b)});
    index_->add_commit_data(id(n + 1), change, std::vector<CommitId>{id(b), id(a)});
    a = n;
    b = n + 1;
  }
  auto merged = find_recursive_merge_commits(*store_.store(), index_->as_index(), {id(a), id(b)});
  ASSERT_TRUE(merged);
  EXPECT_GT(merged->size(), 4000u);
}

}  // namespace
}  // namespace vz_lib::rewrite
