/*
 * Tests RepoLoader::merge_operations and the view merging done by MutableRepo::merge and
 * merge_view. The merge_operations tests build operations with `operate`, which writes an
 * operation without publishing it, then check the merged operation's parents, description,
 * workspace name, rebase count and heads, and how many operation files were written. MergeViewTest
 * writes four unrelated commits once and derives each side of a view merge by editing a copy of
 * that repository's store view. Those tests set the transaction's own view, merge a base view and
 * an other view into it, and check working-copy commits, local bookmarks and tags, heads and
 * tracked remote bookmarks.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_repo.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using op_store::RefTarget;
using operation::Operation;
using testing::TestRepo;

size_t count_ops(const TestRepo& t) {
  size_t n = 0;
  // Counts only non-directory entries of the operations directory, one per written operation.
  for (const auto& e : std::filesystem::directory_iterator(t.path() / "op_store" / "operations")) n += !e.is_directory();
  return n;
}

// An operation on `repo` that runs `change` and is written (not published).
template <typename F>
std::shared_ptr<const ReadonlyRepo> operate(const std::shared_ptr<const ReadonlyRepo>& repo, std::string description,
                                            F&& change) {
  auto tx = repo->start_transaction();
  change(tx.repo_mut());
  // Descendants are rebased before writing so that each operation is written with its rewrites
  // settled.
  EXPECT_TRUE(tx.repo_mut().rebase_descendants());
  // `write` leaves the op heads untouched, so these operations are merged only through explicit
  // calls.
  return *std::move(tx).write(std::move(description));
}

TEST(MergeOperations, NoneOrOneWritesNothing) {
  TestRepo t;
  const auto one = operate(t.head(), "one", [&](MutableRepo& r) { t.write(r, {}, {{"a", "1"}}); });
  const size_t ops = count_ops(t);
  // An empty list yields the root operation and zero rebased commits.
  auto none = *t.loader().merge_operations({}, std::nullopt, std::nullopt);
  EXPECT_EQ(none.first->operation().id(), t.loader().op_store()->root_operation_id());
  EXPECT_EQ(none.second, 0u);
  auto single = *t.loader().merge_operations({one->operation()}, std::nullopt, std::nullopt);
  EXPECT_EQ(single.first->operation(), one->operation());
  // Neither call wrote an operation.
  EXPECT_EQ(count_ops(t), ops);
}

TEST(MergeOperations, ARewriteOnOneSideRebasesTheOther) {
  TestRepo t;
  // `a` starts as the root commit and is overwritten by the commit written inside the base
  // operation.
  commit::Commit a = *t.head()->store()->get_commit(t.head()->store()->root_commit_id());
  const auto base = operate(t.head(), "base", [&](MutableRepo& r) { a = t.write(r, {}, {{"a", "1"}}, "A"); });
  commit::Commit a2 = a, child = a;
  const auto left = operate(base, "reword", [&](MutableRepo& r) {
    auto builder = r.rewrite_commit(a);
    builder.detached().set_description("A2");
    a2 = *std::move(builder).write();
  });
  // `right` builds a child of the original A while `left` rewrites A, so merging them has to
  // rebase that child.
  const auto right = operate(base, "child", [&](MutableRepo& r) { child = t.write(r, {a}, {{"a", "1"}, {"c", "1"}}); });
  const size_t ops = count_ops(t);
  auto [merged, count] = *t.loader().merge_operations({left->operation(), right->operation()},
                                                      std::string("ws"), std::nullopt);
  // The single rebased commit is the child moved onto A2.
  EXPECT_EQ(count, 1u);
  // The two sides share one closest ancestor, `base`, so only the merged operation is written.
  EXPECT_EQ(count_ops(t), ops + 1);
  const Operation& op = merged->operation();
  // Parents follow the order of the list passed in.
  EXPECT_EQ(op.parent_ids(), (std::vector{left->operation().id(), right->operation().id()}));
  EXPECT_EQ(op.metadata().description, "merge 2 operations");
  EXPECT_EQ(op.metadata().workspace_name, std::optional<std::string>("ws"));
  // The child now sits on the reworded commit; the old child is hidden.
  const auto& heads = merged->view().store_view().head_ids;
  ASSERT_EQ(heads.size(), 1u);
  const commit::Commit head = *merged->store()->get_commit(*heads.begin());
  EXPECT_EQ(head.change_id(), child.change_id());
  EXPECT_EQ(head.parent_ids(), std::vector{a2.id()});
}

TEST(MergeOperations, CrissCrossBasesAreMergedFirst) {
  TestRepo t;
  const auto root = t.head();
  const auto c1 = operate(root, "c1", [&](MutableRepo& r) { t.write(r, {}, {{"c1", "1"}}); });
  const auto c2 = operate(root, "c2", [&](MutableRepo& r) { t.write(r, {}, {{"c2", "1"}}); });
  // Merging c1 and c2 in both orders gives two operations that share two closest common ancestors,
  // c1 and c2.
  const auto a = t.loader().merge_operations({c1->operation(), c2->operation()}, std::nullopt, std::string("A"));
  const auto b = t.loader().merge_operations({c2->operation(), c1->operation()}, std::nullopt, std::string("B"));
  ASSERT_TRUE(a && b);
  const size_t ops = count_ops(t);
  auto merged = *t.loader().merge_operations({a->first->operation(), b->first->operation()}, std::nullopt,
                                              std::nullopt);
  // One operation for the two bases, one for the pair.
  EXPECT_EQ(count_ops(t), ops + 2);
  EXPECT_EQ(merged.first->operation().parent_ids(),
            (std::vector{a->first->operation().id(), b->first->operation().id()}));
  EXPECT_EQ(merged.first->operation().metadata().description, "merge 2 operations");
  // The heads are the commits from c1 and c2.
  EXPECT_EQ(merged.first->view().store_view().head_ids.size(), 2u);
}

TEST(MergeOperations, ThreeOperationsAreAllParents) {
  TestRepo t;
  const auto root = t.head();
  std::vector<Operation> ops;
  for (const char* name : {"x", "y", "z"}) {
    // Each of x, y and z writes one commit on top of the same root operation.
    ops.push_back(operate(root, name, [&](MutableRepo& r) { t.write(r, {}, {{name, "1"}}); })->operation());
  }
  auto merged = *t.loader().merge_operations(ops, std::nullopt, std::nullopt);
  // Three operations become direct parents of one merged operation, in list order.
  EXPECT_EQ(merged.first->operation().parent_ids(), (std::vector{ops[0].id(), ops[1].id(), ops[2].id()}));
  EXPECT_EQ(merged.first->operation().metadata().description, "merge 3 operations");
  EXPECT_EQ(merged.first->view().store_view().head_ids.size(), 3u);
}

class MergeViewTest : public ::testing::Test {
 protected:
  MergeViewTest() {
    repo_ = operate(t_.head(), "commits", [&](MutableRepo& r) {
      // Four commits with no parents, written in a single operation, provide the ids the view
      // tests refer to by index.
      for (const char* name : {"a", "b", "c", "d"}) commits_.push_back(t_.write(r, {}, {{name, "1"}}));
    });
  }
  const CommitId& id(size_t i) const { return commits_[i].id(); }
  // Works on a copy of the repository's store view, so each call yields an independent view.
  view::View view_with(const std::function<void(op_store::View&)>& change) const {
    op_store::View v = repo_->view().store_view();
    change(v);
    return view::View(std::move(v));
  }

  TestRepo t_;
  std::vector<commit::Commit> commits_;
  std::shared_ptr<const ReadonlyRepo> repo_;
};

TEST_F(MergeViewTest, WorkingCopies) {
  const struct {
    // Each number indexes commits_, and nullopt means workspace "ws" has no working-copy commit in
    // that view.
    std::optional<int> self, base, other, want;
  } cases[] = {
      {0, 0, 1, 1},                        // only other moved
      {2, 0, 1, 2},                        // both moved: self stays
      {2, 0, std::nullopt, std::nullopt},  // other removed it
      {std::nullopt, std::nullopt, 1, 1},  // other added it
      {1, 0, 1, 1},                        // same change
  };
  for (const auto& c : cases) {
    // A fresh transaction per case keeps the cases from affecting one another.
    auto tx = repo_->start_transaction();
    MutableRepo& repo = tx.repo_mut();
    const auto set = [&](op_store::View& v, std::optional<int> which) {
      v.wc_commit_ids.clear();
      if (which) v.wc_commit_ids["ws"] = id(*which);
    };
    // The transaction's own view plays `self` in the merge.
    repo.set_view(view_with([&](op_store::View& v) { set(v, c.self); }).store_view());
    ASSERT_TRUE(repo.merge_view(view_with([&](op_store::View& v) { set(v, c.base); }),
                                view_with([&](op_store::View& v) { set(v, c.other); })));
    const auto& ids = repo.view().store_view().wc_commit_ids;
    if (c.want) {
      EXPECT_EQ(ids.at("ws"), id(*c.want));
    } else {
      EXPECT_FALSE(ids.contains("ws"));
    }
  }
}

// "theirs" is changed only by other and takes other's target, "mine" is changed differently on
// both sides and conflicts, "gone" is deleted by other only, and "kept" is the same in base and
// other.
TEST_F(MergeViewTest, ReferencesChangedByOneOrBothSides) {
  auto tx = repo_->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  repo.set_view(view_with([&](op_store::View& v) {
                  v.local_bookmarks["mine"] = RefTarget::normal(id(2));
                  v.local_bookmarks["theirs"] = RefTarget::normal(id(0));
                  v.local_tags["gone"] = RefTarget::normal(id(0));
                  v.local_tags["kept"] = RefTarget::normal(id(0));
                }).store_view());
  const view::View base = view_with([&](op_store::View& v) {
    v.local_bookmarks["mine"] = RefTarget::normal(id(0));
    v.local_bookmarks["theirs"] = RefTarget::normal(id(0));
    v.local_tags["gone"] = RefTarget::normal(id(0));
    v.local_tags["kept"] = RefTarget::normal(id(0));
  });
  const view::View other = view_with([&](op_store::View& v) {
    v.local_bookmarks["mine"] = RefTarget::normal(id(1));
    v.local_bookmarks["theirs"] = RefTarget::normal(id(3));
    v.local_tags["kept"] = RefTarget::normal(id(0));
  });
  ASSERT_TRUE(repo.merge_view(base, other));
  EXPECT_EQ(repo.view().get_local_bookmark("theirs"), RefTarget::normal(id(3)));
  EXPECT_TRUE(repo.view().get_local_bookmark("mine").has_conflict());
  EXPECT_TRUE(repo.view().get_local_tag("gone").is_absent());
  EXPECT_EQ(repo.view().get_local_tag("kept"), RefTarget::normal(id(0)));
}

TEST_F(MergeViewTest, AnOtherSidesNewHeadJoinsAndClearsTheFlag) {
  auto tx = repo_->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  commit::Commit extra = commits_[0];
  // The other side is the shared repository plus one new commit, so `extra` is the only head it
  // adds.
  const auto other_repo = operate(repo_, "other", [&](MutableRepo& r) { extra = t_.write(r, {}, {{"e", "1"}}); });
  ASSERT_TRUE(repo.merge(*repo_, *other_repo));
  EXPECT_TRUE(repo.view().store_view().head_ids.contains(extra.id()));
  // merge normalizes heads before merging the view, so this flag shows the head added from other.
  EXPECT_FALSE(repo.view().heads_normalized());
}

TEST_F(MergeViewTest, ATrackedRemoteBookmarkStaysWhileTheLocalOneExists) {
  // Other moves the tracked remote bookmark to absent; it stays only while a local bookmark of the
  // same name exists.
  for (const bool local : {true, false}) {
    auto tx = repo_->start_transaction();
    MutableRepo& repo = tx.repo_mut();
    const op_store::RemoteRef tracked{RefTarget::normal(id(0)), op_store::RemoteRefState::kTracked};
    const op_store::RemoteRef gone{RefTarget::absent(), op_store::RemoteRefState::kTracked};
    repo.set_view(view_with([&](op_store::View& v) {
                    v.remote_views["origin"].bookmarks["main"] = tracked;
                    if (local) v.local_bookmarks["main"] = RefTarget::normal(id(0));
                  }).store_view());
    ASSERT_TRUE(repo.merge_view(view_with([&](op_store::View& v) { v.remote_views["origin"].bookmarks["main"] = tracked; }),
                                view_with([&](op_store::View& v) { v.remote_views["origin"].bookmarks["main"] = gone; })));
    EXPECT_EQ(repo.view().store_view().remote_views.at("origin").bookmarks.contains("main"), local);
  }
}

}  // namespace
}  // namespace vz_lib::repo
