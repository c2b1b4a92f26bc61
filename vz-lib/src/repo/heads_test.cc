/*
 * Tests how a MutableRepo keeps its head set. Commits written through the test repository's helper
 * add heads. normalize_heads keeps only commits that are no ancestor of another and falls back to
 * the root for an empty set. merge_local_bookmark merges a bookmark target three ways. Each test
 * starts a transaction on the head operation and checks the store view's head ids and the view's
 * heads_normalized flag.
 */
#include <gtest/gtest.h>

#include "testing/test_repo.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using testing::TestRepo;

// Builds the expected ids from commits; comparing unordered sets means head order does not matter.
std::unordered_set<CommitId> ids(std::initializer_list<const commit::Commit*> commits) {
  std::unordered_set<CommitId> out;
  for (const auto* c : commits) out.insert(c->id());
  return out;
}

const std::unordered_set<CommitId>& heads(const MutableRepo& repo) { return repo.view().store_view().head_ids; }

TEST(AddHead, ChildOfHeadsReplacesThemAndKeepsTheFlag) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  // Normalising first sets the flag before any write, so the test shows that adding a child of the
  // only head keeps it set.
  ASSERT_TRUE(repo.normalize_heads());
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}});
  const commit::Commit b = t.write(repo, {a}, {{"a", "2"}});
  EXPECT_EQ(heads(repo), ids({&b}));
  EXPECT_TRUE(repo.view().heads_normalized());
}

TEST(AddHead, CommitOnANonHeadIsAddedBesideTheHeadsUntilNormalised) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}});
  const commit::Commit b = t.write(repo, {a}, {{"a", "2"}});
  // c's parent a is no longer a head once b exists, so c is added beside b and the flag drops.
  const commit::Commit c = t.write(repo, {a}, {{"a", "3"}});
  EXPECT_EQ(heads(repo), ids({&b, &c}));
  EXPECT_FALSE(repo.view().heads_normalized());
  // A merge of a head and a non-head: the general case keeps the head.
  const commit::Commit m = t.write(repo, {b, a}, {{"a", "4"}});
  EXPECT_EQ(heads(repo), ids({&b, &c, &m}));
  ASSERT_TRUE(repo.normalize_heads());
  // b is an ancestor of m, so normalising removes it.
  EXPECT_EQ(heads(repo), ids({&c, &m}));
}

TEST(AddHead, IndexesUnindexedAncestorsParentsFirst) {
  TestRepo t;
  std::vector<commit::Commit> chain;
  {
    // Written in a transaction that is dropped: in the store, not indexed.
    auto tx = t.head()->start_transaction();
    chain.push_back(t.write(tx.repo_mut(), {}, {{"a", "1"}}));
    chain.push_back(t.write(tx.repo_mut(), {chain.back()}, {{"a", "2"}}));
    chain.push_back(t.write(tx.repo_mut(), {chain.back()}, {{"a", "3"}}));
  }
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  // Before add_head, the first commit of the chain is unknown to the index.
  ASSERT_FALSE(*repo.index().has_id(chain.front().id()));
  ASSERT_TRUE(repo.add_head(chain.back()));
  // Every ancestor is now indexed, and their ancestry is recorded.
  for (const auto& c : chain) EXPECT_TRUE(*repo.index().has_id(c.id()));
  EXPECT_TRUE(*repo.index().is_ancestor(chain[0].id(), chain[2].id()));
  EXPECT_EQ(heads(repo).count(chain.back().id()), 1u);
  // add_head does not normalise, so the flag stays false.
  EXPECT_FALSE(repo.view().heads_normalized());
  // Already indexed: only the head set changes.
  ASSERT_TRUE(repo.add_head(chain[1]));
  ASSERT_TRUE(repo.normalize_heads());
  EXPECT_EQ(heads(repo), ids({&chain[2]}));
}

TEST(NormalizeHeads, Cases) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  const CommitId root = repo.store()->root_commit_id();
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}});
  const commit::Commit b = t.write(repo, {a}, {{"a", "2"}});
  const commit::Commit x = t.write(repo, {}, {{"x", "1"}});
  struct Case {
    std::unordered_set<CommitId> in;
    std::unordered_set<CommitId> out;
  };
  // An empty set becomes the root; the root drops beside another head; an ancestor drops beside
  // its descendant; unrelated heads both stay.
  for (const Case& c : std::vector<Case>{{{}, {root}},
                                         {{root}, {root}},
                                         {{root, x.id()}, {x.id()}},
                                         {{a.id(), b.id()}, {b.id()}},
                                         {{a.id(), b.id(), x.id(), root}, {b.id(), x.id()}}}) {
    op_store::View view = repo.view().store_view();
    view.head_ids = c.in;
    // Each case replaces the whole head set of the view before normalising.
    repo.set_view(std::move(view));
    ASSERT_TRUE(repo.normalize_heads());
    EXPECT_EQ(heads(repo), c.out);
    EXPECT_TRUE(repo.view().heads_normalized());
  }
}

TEST(MergeLocalBookmark, MovesThreeWaysAndDeletes) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}});
  const commit::Commit b = t.write(repo, {}, {{"b", "1"}});
  const commit::Commit c = t.write(repo, {}, {{"c", "1"}});
  using op_store::RefTarget;
  // merge_local_bookmark takes the name, then the base target, then the other side's target, and
  // merges them with the current target.
  repo.set_local_bookmark_target("main", RefTarget::normal(a.id()));
  // Current equals other: unchanged.
  ASSERT_TRUE(repo.merge_local_bookmark("main", RefTarget::normal(b.id()), RefTarget::normal(a.id())));
  EXPECT_EQ(repo.view().get_local_bookmark("main"), RefTarget::normal(a.id()));
  // Both moved away from the base differently: conflicted, both heads.
  ASSERT_TRUE(repo.merge_local_bookmark("main", RefTarget::normal(c.id()), RefTarget::normal(b.id())));
  EXPECT_TRUE(repo.view().get_local_bookmark("main").has_conflict());
  // Absent result: the local bookmark and only absent remote entries go.
  op_store::View view = repo.view().store_view();
  // A tracked remote entry with an absent target next to an untracked entry with a real target, to
  // show which one survives the deletion.
  view.remote_views["origin"].bookmarks["main"] = op_store::RemoteRef{RefTarget::absent(), op_store::RemoteRefState::kTracked};
  view.remote_views["other"].bookmarks["main"] = op_store::RemoteRef{RefTarget::normal(a.id()), {}};
  view.local_bookmarks["main"] = RefTarget::normal(a.id());
  repo.set_view(std::move(view));
  ASSERT_TRUE(repo.merge_local_bookmark("main", RefTarget::normal(a.id()), RefTarget::absent()));
  EXPECT_TRUE(repo.view().get_local_bookmark("main").is_absent());
  EXPECT_FALSE(repo.view().store_view().remote_views.at("origin").bookmarks.contains("main"));
  EXPECT_TRUE(repo.view().store_view().remote_views.at("other").bookmarks.contains("main"));
}

}  // namespace
}  // namespace vz_lib::repo
