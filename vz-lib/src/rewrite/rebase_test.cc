/*
 * Tests rebasing descendants after rewrites, rebasing single commits with options, and how the
 * repo records rewrites. Each test gets a transaction started by the fixture and writes small
 * commits from maps of path to content. Helpers rewrite a commit's tree or description, find a
 * change's one visible successor, and read back a file's content. The tests check parents, trees,
 * conflict labels, bookmarks, heads, working-copy ids and parent_mapping entries after
 * rebase_descendants, rebase_commit_with_options, new_parents, update_all_references, edit and
 * record_rewrites.
 */
#include <gtest/gtest.h>

#include "testing/test_repo.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using op_store::RefTarget;
using testing::TestRepo;

class RebaseTest : public ::testing::Test {
 protected:
  // repo_ refers into tx_, which in turn is started from t_. Members initialize in declaration
  // order, so t_, tx_ and repo_ must stay declared in that order.
  RebaseTest() : tx_(t_.head()->start_transaction()), repo_(tx_.repo_mut()) {}

  commit::Commit write(const std::vector<commit::Commit>& parents, const std::map<std::string, std::string>& files,
                       std::string description = "") {
    return t_.write(repo_, parents, files, std::move(description));
  }
  // `old` rewritten with `files` as its tree (and its own parents).
  commit::Commit rewrite(const commit::Commit& old, const std::map<std::string, std::string>& files) {
    // Only the tree changes; the parents come from old through rewrite_commit.
    auto builder = repo_.rewrite_commit(old);
    builder.detached().set_tree(t_.tree(files));
    return *std::move(builder).write();
  }
  commit::Commit rewrite_description(const commit::Commit& old, std::string description) {
    auto builder = repo_.rewrite_commit(old);
    builder.detached().set_description(std::move(description));
    return *std::move(builder).write();
  }
  // The single visible successor of a change.
  commit::Commit current(const commit::Commit& c) {
    // A change may resolve to hidden commits too; only the visible ones count, and the test
    // expects exactly one.
    auto targets = *repo_.resolve_change_id(c.change_id());
    auto visible = std::move(*targets).into_visible();
    EXPECT_EQ(visible.size(), 1u);
    return *repo_.store()->get_commit(visible.front());
  }
  std::string file(const commit::Commit& c, const std::string& path) {
    auto value = *c.tree().path_value(*repo_path::RepoPath::from_internal_string(path));
    // A path that resolves to nothing reads as "<absent>", and an unresolved value reads as
    // "<conflict>".
    if (!value.is_resolved() || !*value.as_resolved()) return value.is_resolved() ? "<absent>" : "<conflict>";
    const auto& file = (*value.as_resolved())->as_file();
    auto reader = *repo_.store()->read_file(*repo_path::RepoPath::from_internal_string(path), file->id);
    // Only the first 64 bytes, from a single read call, are returned; the files in these tests are
    // far shorter.
    std::string out(64, '\0');
    auto n = *reader->read(std::as_writable_bytes(std::span(out)));
    out.resize(n);
    return out;
  }

  // A fixed commit time: writing one commit twice fails every time, not
  // only when both writes fall in the same millisecond.
  TestRepo t_{"debug.commit-timestamp = \"2001-02-03T04:05:06Z\"\n"};
  transaction::Transaction tx_;
  MutableRepo& repo_;
};

// A is rewritten, and B and C must follow it. The count is 2 because A itself is a root of the
// rewrite, not a descendant.
TEST_F(RebaseTest, AChainFollowsItsRewrittenRoot) {
  const commit::Commit a = write({}, {{"a", "1"}}, "A");
  const commit::Commit b = write({a}, {{"a", "1"}, {"b", "1"}}, "B");
  const commit::Commit c = write({b}, {{"a", "1"}, {"b", "1"}, {"c", "1"}}, "C");
  repo_.set_local_bookmark_target("main", RefTarget::normal(c.id()));
  const commit::Commit a2 = rewrite(a, {{"a", "2"}});
  EXPECT_EQ(*repo_.rebase_descendants(), 2u);
  EXPECT_TRUE(repo_.parent_mapping().empty());
  const commit::Commit b2 = current(b);
  const commit::Commit c2 = current(c);
  EXPECT_EQ(b2.parent_ids(), std::vector{a2.id()});
  EXPECT_EQ(c2.parent_ids(), std::vector{b2.id()});
  // The change to a comes from a2 through the rebase merge, while c keeps its own content.
  EXPECT_EQ(file(c2, "a"), "2");
  EXPECT_EQ(file(c2, "c"), "1");
  EXPECT_EQ(repo_.view().get_local_bookmark("main"), RefTarget::normal(c2.id()));
  // a2 and b2 are ancestors of c2, so normalization leaves c2 as the one head.
  EXPECT_EQ(repo_.view().store_view().head_ids, std::unordered_set<CommitId>{c2.id()});
}

// The trees of old and new parent are equal, so rebase_with_empty_behavior keeps b's tree
// unchanged.
TEST_F(RebaseTest, ADescriptionOnlyRewriteKeepsTheChildTree) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit b = write({a}, {{"a", "1"}, {"b", "1"}});
  const commit::Commit a2 = rewrite_description(a, "described");
  EXPECT_EQ(*repo_.rebase_descendants(), 1u);
  EXPECT_EQ(current(b).tree_ids(), b.tree_ids());
}

TEST_F(RebaseTest, MergeParentsKeepTheirPlaces) {
  const commit::Commit p1 = write({}, {{"p1", "1"}});
  const commit::Commit p2 = write({}, {{"p2", "1"}});
  const commit::Commit m = write({p1, p2}, {{"p1", "1"}, {"p2", "1"}});
  const commit::Commit p1b = rewrite(p1, {{"p1", "2"}});
  EXPECT_EQ(*repo_.rebase_descendants(), 1u);
  // Only the rewritten parent is replaced, and p2 stays second.
  EXPECT_EQ(current(m).parent_ids(), (std::vector{p1b.id(), p2.id()}));
}

TEST_F(RebaseTest, NewParentsFollowTheMapDepthFirst) {
  const commit::Commit p1 = write({}, {{"p1", "1"}});
  const commit::Commit p2 = write({}, {{"p2", "1"}});
  const commit::Commit x = write({}, {{"x", "1"}});
  const commit::Commit y = write({}, {{"y", "1"}});
  repo_.set_rewritten_commit(p1.id(), p2.id());
  // p1 maps to p2, and the second p2 is dropped, giving {p2}.
  EXPECT_EQ(repo_.new_parents(std::vector{p1.id(), p2.id()}), std::vector{p2.id()});
  repo_.record_abandoned_commit_with_parents(p2.id(), {x.id(), y.id()});
  // p1 leads through p2 to {x, y}, and y is already there, so {x, y}.
  EXPECT_EQ(repo_.new_parents(std::vector{p1.id(), y.id()}), (std::vector{x.id(), y.id()}));
  repo_.set_divergent_rewrite(x.id(), {p1.id(), y.id()});
  // A divergent rewrite is not followed, so x maps to itself.
  EXPECT_EQ(repo_.new_parents(std::vector{x.id()}), std::vector{x.id()});
}

TEST_F(RebaseTest, ChildrenOfAnAbandonedMergeBecomeMerges) {
  const commit::Commit p1 = write({}, {{"p1", "1"}});
  const commit::Commit p2 = write({}, {{"p2", "1"}});
  const commit::Commit m = write({p1, p2}, {{"p1", "1"}, {"p2", "1"}, {"m", "1"}});
  const commit::Commit child = write({m}, {{"p1", "1"}, {"p2", "1"}, {"m", "1"}, {"c", "1"}});
  repo_.set_local_bookmark_target("on-m", RefTarget::normal(m.id()));
  repo_.record_abandoned_commit(m);
  // Only child is rebased; it moves onto m's parents p1 and p2.
  EXPECT_EQ(*repo_.rebase_descendants(), 1u);
  const commit::Commit child2 = current(child);
  EXPECT_EQ(child2.parent_ids(), (std::vector{p1.id(), p2.id()}));
  // m's own change is dropped along with m, while child's change to c is kept.
  EXPECT_EQ(file(child2, "m"), "<absent>");
  EXPECT_EQ(file(child2, "c"), "1");
  // The bookmark on the abandoned merge moves to its parents.
  EXPECT_EQ(repo_.view().get_local_bookmark("on-m").as_merge().size(), 3u);
}

TEST_F(RebaseTest, ADivergentParentIsKeptAndTheChildUntouched) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit b = write({a}, {{"b", "1"}});
  const commit::Commit x = write({}, {{"x", "1"}});
  const commit::Commit y = write({}, {{"y", "1"}});
  repo_.set_local_bookmark_target("a", RefTarget::normal(a.id()));
  repo_.set_divergent_rewrite(a.id(), {x.id(), y.id()});
  // new_parents leaves a unchanged, so nothing is rebased.
  EXPECT_EQ(*repo_.rebase_descendants(), 0u);
  EXPECT_EQ(current(b), b);
  // The bookmark adds both successors and removes the old commit once.
  EXPECT_EQ(repo_.view().get_local_bookmark("a"),
            RefTarget::from_merge(merge::Merge<RefTarget::Term>::from_vec({x.id(), a.id(), y.id()})));
}

// a and b map to each other. update_all_references fails, and either id may be the one named.
TEST_F(RebaseTest, ARewriteCycleIsReported) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit b = write({}, {{"b", "1"}});
  repo_.set_rewritten_commit(a.id(), b.id());
  repo_.set_rewritten_commit(b.id(), a.id());
  auto done = repo_.update_all_references({});
  ASSERT_FALSE(done);
  const std::string text = done.error().message();
  EXPECT_TRUE(text == "Cycle between rewritten commits involving commit " + a.id().hex() ||
              text == "Cycle between rewritten commits involving commit " + b.id().hex())
      << text;
}

// x becomes newly empty on p, because both add f=1, while y was already empty on base. kKeep
// abandons neither, kAbandonNewlyEmpty abandons x, and kAbandonAllEmpty abandons both.
TEST_F(RebaseTest, EmptyBehaviours) {
  using rewrite::EmptyBehavior;
  // base; x adds f=1 on base; y (already empty) on base; new parent p adds f=1 too.
  const commit::Commit base = write({}, {{"base", "1"}});
  const commit::Commit x = write({base}, {{"base", "1"}, {"f", "1"}});
  const commit::Commit y = write({base}, {{"base", "1"}});
  const commit::Commit p = write({base}, {{"base", "1"}, {"f", "1"}, {"p", "1"}});
  // Committed so that each case can start a fresh transaction from the same operation.
  const auto setup = std::move(tx_).commit("setup");
  ASSERT_TRUE(setup);
  const struct {
    EmptyBehavior behavior;
    bool x_abandoned, y_abandoned;
  } cases[] = {{EmptyBehavior::kKeep, false, false},
               {EmptyBehavior::kAbandonNewlyEmpty, true, false},
               {EmptyBehavior::kAbandonAllEmpty, true, true}};
  // Each behaviour in its own transaction: rebasing y onto p twice in one
  // would write the same commit twice, which is refused.
  for (const auto& c : cases) {
    auto tx = (*setup)->start_transaction();
    MutableRepo& repo = tx.repo_mut();
    for (const auto& [commit, abandoned] : {std::pair{x, c.x_abandoned}, std::pair{y, c.y_abandoned}}) {
      rewrite::RebaseOptions options;
      options.empty = c.behavior;
      auto rebased = rewrite::rebase_commit_with_options(rewrite::CommitRewriter(repo, commit, {p.id()}), options);
      ASSERT_TRUE(rebased) << rebased.error().message();
      EXPECT_EQ(rebased->kind == rewrite::RebasedCommit::Kind::kAbandoned, abandoned);
      if (abandoned) {
        EXPECT_EQ(rebased->parent_id, p.id());
        // The abandonment is recorded with p as the one parent.
        EXPECT_EQ(repo.parent_mapping().at(commit.id()), (Rewrite{Rewrite::Kind::kAbandoned, {p.id()}}));
      } else {
        // A kept commit is empty on p, so its tree is p's.
        EXPECT_EQ(rebased->commit->tree_ids(), p.tree_ids());
      }
    }
  }
  // A merge is never abandoned.
  auto tx = (*setup)->start_transaction();
  rewrite::RebaseOptions all;
  all.empty = EmptyBehavior::kAbandonAllEmpty;
  // y onto two parents: this has more than one parent, so it is written even under
  // kAbandonAllEmpty.
  auto merged =
      rewrite::rebase_commit_with_options(rewrite::CommitRewriter(tx.repo_mut(), y, {p.id(), x.id()}), all);
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->kind, rewrite::RebasedCommit::Kind::kRewritten);
}

TEST_F(RebaseTest, AncestorMergesSimplifyOnRequest) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit b = write({a}, {{"a", "1"}, {"b", "1"}});
  const commit::Commit c = write({}, {{"c", "1"}});
  rewrite::RebaseOptions options;
  options.simplify_ancestor_merge = true;
  auto rebased = *rewrite::rebase_commit_with_options(rewrite::CommitRewriter(repo_, c, {a.id(), b.id()}), options);
  // a is an ancestor of b, so only b stays.
  EXPECT_EQ(rebased.commit->parent_ids(), std::vector{b.id()});
  options.simplify_ancestor_merge = false;
  // The parents differ from the first rebase, so this writes a different commit in the same
  // transaction.
  rebased = *rewrite::rebase_commit_with_options(rewrite::CommitRewriter(repo_, c, {a.id(), b.id()}), options);
  EXPECT_EQ(rebased.commit->parent_ids(), (std::vector{a.id(), b.id()}));
}

TEST_F(RebaseTest, AConflictCarriesTheRebaseLabels) {
  const commit::Commit base = write({}, {{"f", "base\n"}}, "base");
  const commit::Commit mine = write({base}, {{"f", "mine\n"}}, "mine");
  const commit::Commit theirs = write({base}, {{"f", "theirs\n"}}, "theirs");
  // With default options, mine's f conflicts with theirs' f, so the tree keeps three labeled
  // terms.
  auto rebased = *rewrite::rebase_commit_with_options(rewrite::CommitRewriter(repo_, mine, {theirs.id()}), {});
  const merged_tree::MergedTree tree = rebased.commit->tree();
  const auto& labels = tree.labels();
  ASSERT_EQ(labels.num_terms(), 3u);
  // Terms follow the merge order in rebase_with_empty_behavior: destination, old parents, rebased
  // revision.
  EXPECT_EQ(*labels.get(0), theirs.conflict_label() + " (rebase destination)");
  EXPECT_EQ(*labels.get(1), base.conflict_label() + " (parents of rebased revision)");
  EXPECT_EQ(*labels.get(2), mine.conflict_label() + " (rebased revision)");
}

// Two workspaces share one abandoned working-copy commit.
TEST_F(RebaseTest, AbandonedWorkingCopiesAreRecreatedOnce) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit wc = write({a}, {{"a", "1"}, {"w", "1"}});
  repo_.set_wc_commit("one", wc.id());
  repo_.set_wc_commit("two", wc.id());
  repo_.record_abandoned_commit(wc);
  ASSERT_TRUE(repo_.rebase_descendants());
  const auto& ids = repo_.view().store_view().wc_commit_ids;
  // Both end up on the same fresh commit.
  EXPECT_EQ(ids.at("one"), ids.at("two"));
  EXPECT_NE(ids.at("one"), wc.id());
  const commit::Commit fresh = *repo_.store()->get_commit(ids.at("one"));
  EXPECT_EQ(fresh.parent_ids(), std::vector{a.id()});
  // The fresh commit is empty on a and has no description.
  EXPECT_EQ(fresh.tree_ids(), a.tree_ids());
  EXPECT_TRUE(fresh.description().empty());
}

// Moving the working copy off an empty commit that nothing else names records that commit as
// abandoned onto its parent a.
TEST_F(RebaseTest, TheOldWorkingCopyIsAbandonedWhenNothingNamesIt) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit empty_wc = write({a}, {{"a", "1"}});
  const commit::Commit target = write({}, {{"t", "1"}});
  repo_.set_wc_commit("default", empty_wc.id());
  ASSERT_TRUE(repo_.edit("default", target));
  EXPECT_EQ(repo_.parent_mapping().at(empty_wc.id()), (Rewrite{Rewrite::Kind::kAbandoned, {a.id()}}));
}

// A bookmark on the old working-copy commit keeps it from being abandoned, while the working copy
// still moves to target.
TEST_F(RebaseTest, AnOldWorkingCopyABookmarkNamesStays) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit empty_wc = write({a}, {{"a", "1"}});
  const commit::Commit target = write({}, {{"t", "1"}});
  repo_.set_wc_commit("default", empty_wc.id());
  repo_.set_local_bookmark_target("keep", RefTarget::normal(empty_wc.id()));
  ASSERT_TRUE(repo_.edit("default", target));
  EXPECT_FALSE(repo_.parent_mapping().contains(empty_wc.id()));
  EXPECT_EQ(repo_.view().store_view().wc_commit_ids.at("default"), target.id());
}

// a2 and a3 are two rewrites of a, so both keep a's change id.
TEST_F(RebaseTest, RecordRewritesByChangeId) {
  const commit::Commit a = write({}, {{"a", "1"}});
  const commit::Commit b = write({a}, {{"b", "1"}});
  const commit::Commit gone = write({}, {{"g", "1"}});
  const std::vector<CommitId> old_heads{b.id(), gone.id()};
  const commit::Commit a2 = rewrite(a, {{"a", "2"}});
  auto second = repo_.rewrite_commit(a);
  second.detached().set_description("other side");
  const commit::Commit a3 = *std::move(second).write();
  repo_.record_abandoned_commit_with_parents(b.id(), {a2.id()});
  // Start again from an empty map: only record_rewrites fills it.
  ASSERT_TRUE(repo_.rebase_descendants());
  // Old heads are b and gone; new heads are a2 and a3.
  ASSERT_TRUE(repo_.record_rewrites(old_heads, std::vector{a2.id(), a3.id()}));
  const auto& map = repo_.parent_mapping();
  ASSERT_TRUE(map.contains(a.id()));
  // a has two successors by change id, a2 and a3.
  EXPECT_EQ(map.at(a.id()).kind, Rewrite::Kind::kDivergent);
  EXPECT_EQ(map.at(a.id()).ids.size(), 2u);
  // b has no successor among the new heads, so it is abandoned onto its own parent a.
  EXPECT_EQ(map.at(b.id()), (Rewrite{Rewrite::Kind::kAbandoned, {a.id()}}));
  // gone has no parents, so it is abandoned onto the root commit.
  EXPECT_EQ(map.at(gone.id()), (Rewrite{Rewrite::Kind::kAbandoned, {repo_.store()->root_commit_id()}}));
}

}  // namespace
}  // namespace vz_lib::repo
