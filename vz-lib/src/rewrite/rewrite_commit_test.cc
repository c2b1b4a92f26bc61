/*
 * Tests for how MutableRepo rewrites and writes commits. They check which author fields a rewrite
 * keeps or renews. They check that a written rewrite records its predecessors and a kRewritten
 * entry in the parent mapping, and that writing one new commit a second time is refused without
 * changing heads. They also check that emptiness is unknown when looked up by index but known when
 * the trees are compared. Each test opens a transaction on a fresh TestRepo and works in that
 * transaction's mutable repo.
 */
#include <gtest/gtest.h>

#include "testing/test_repo.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using testing::TestRepo;

// Author time given to every commit that authored writes, so a rewrite that keeps the time still
// shows 1000 and a renewed time shows something else.
constexpr int64_t kOldTime = 1000;

// A commit on the root with `files`, authored as given at kOldTime.
commit::Commit authored(const TestRepo& t, MutableRepo& repo, std::string name, std::string email,
                        std::string description, const std::map<std::string, std::string>& files) {
  // The only parent is the root commit, so the commit is empty exactly when `files` is empty.
  auto builder = repo.new_commit({repo.store()->root_commit_id()}, t.tree(files));
  auto& record = builder.detached().record_mut();
  // Replaces whatever author new_commit filled in with the given name and e-mail, stamped with
  // kOldTime.
  record.author = {std::move(name), std::move(email), {{kOldTime}, 0}};
  record.description = std::move(description);
  // Dereferences the write result, so a failed write here stops the test instead of giving a
  // commit.
  return *std::move(builder).write();
}

// The TestRepo user is "Test User" (see the committer check below). A rewrite renews the author
// time only if three things hold: the author is that user, the description is empty and the tree
// is empty. Empty author fields count as the user's. In the last case only the name is empty and
// gets filled, but the other e-mail keeps the time.
TEST(RewriteCommit, AuthorRules) {
  const struct {
    std::string name, email, description;
    std::map<std::string, std::string> files;
    std::string want_name, want_email;
    bool renewed;
  } cases[] = {
      // Someone else's commit: untouched author.
      {"Other", "other@example.com", "", {}, "Other", "other@example.com", false},
      // The user's own undescribed empty commit: author time renewed.
      {"Test User", "test.user@example.com", "", {}, "Test User", "test.user@example.com", true},
      // Empty author fields are the user's; then the same rule.
      {"", "", "", {}, "Test User", "test.user@example.com", true},
      // Described or not empty: the time stays.
      {"Test User", "test.user@example.com", "described", {}, "Test User", "test.user@example.com", false},
      {"Test User", "test.user@example.com", "", {{"f", "x"}}, "Test User", "test.user@example.com", false},
      // Only the name empty: filled, but the e-mail differs.
      {"", "other@example.com", "", {}, "Test User", "other@example.com", false},
  };
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  // All cases share one transaction. Each case writes its own commit and only reads the rewrite
  // builder without writing it, so earlier cases leave just unrelated commits behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.email + "/" + c.description);
    const commit::Commit old = authored(t, repo, c.name, c.email, c.description, c.files);
    auto builder = repo.rewrite_commit(old);
    const backend::Commit& record = builder.detached().record();
    EXPECT_EQ(record.author.name, c.want_name);
    EXPECT_EQ(record.author.email, c.want_email);
    // A renewed author time is taken from the committer, so the two stamps are equal. A kept one
    // is still kOldTime. Checking both rules out a time that changed to some third value.
    EXPECT_EQ(record.author.timestamp == record.committer.timestamp, c.renewed);
    EXPECT_EQ(record.author.timestamp.timestamp.value == kOldTime, !c.renewed);
    EXPECT_EQ(record.committer.name, "Test User");
    EXPECT_EQ(record.parents, old.parent_ids());
    EXPECT_EQ(record.change_id, old.change_id());
    EXPECT_EQ(record.description, old.description());
    // On the unwritten builder, predecessors sit on the builder itself and not yet in the record.
    // The next test shows they reach the record only when the repo is configured to store them in
    // commits.
    EXPECT_TRUE(record.predecessors.empty());
    EXPECT_EQ(builder.detached().predecessors(), std::vector{old.id()});
  }
}

TEST(RewriteCommit, WriteRecordsPredecessorsAndTheRewrite) {
  // Runs once with default settings and once with recording of predecessors in the commit turned
  // off.
  for (const bool in_commit : {true, false}) {
    TestRepo t(in_commit ? "" : "experimental.record-predecessors-in-commit = false\n");
    auto tx = t.head()->start_transaction();
    MutableRepo& repo = tx.repo_mut();
    const commit::Commit a = t.write(repo, {}, {{"a", "1"}}, "a");
    auto builder = repo.rewrite_commit(a);
    builder.detached().set_description("a2");
    const commit::Commit a2 = *std::move(builder).write();
    // The commit itself names a as predecessor only in the first run.
    EXPECT_EQ(a2.predecessor_ids(), in_commit ? std::vector{a.id()} : std::vector<CommitId>{});
    ASSERT_TRUE(repo.parent_mapping().contains(a.id()));
    // The parent mapping gets the kRewritten entry in both runs.
    EXPECT_EQ(repo.parent_mapping().at(a.id()), (Rewrite{Rewrite::Kind::kRewritten, {a2.id()}}));
    // Descendants are rebased before committing the transaction.
    ASSERT_TRUE(repo.rebase_descendants());
    auto written = *std::move(tx).commit("rewrite");
    // Whatever the commit holds, the written operation maps a2 to a in its commit_predecessors
    // table.
    EXPECT_EQ(written->operation().store_operation().commit_predecessors->at(a2.id()), std::vector{a.id()});
  }
}

TEST(RewriteCommit, ACommitWrittenTwiceIsRefused) {
  // A fixed commit timestamp makes both writes of the copied builder produce the same commit id,
  // which the error message below shows.
  TestRepo t("debug.commit-timestamp = \"2001-02-03T04:05:06Z\"\n");
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  auto builder = repo.new_commit({repo.store()->root_commit_id()}, t.tree({{"a", "1"}}));
  // The copy is taken before writing, so it still holds the unwritten state.
  commit_builder::CommitBuilder copy = builder;
  const commit::Commit first = *std::move(builder).write();
  const op_store::View before = repo.view().store_view();
  auto second = std::move(copy).write();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Newly-created commit " + first.id().hex() + " already exists");
  // The refused write changes neither the view's heads nor the parent mapping.
  EXPECT_EQ(repo.view().store_view().head_ids, before.head_ids);
  EXPECT_TRUE(repo.parent_mapping().empty());
}

TEST(RewriteCommit, ANewChangeIdStillRecordsTheRewrite) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}}, "a");
  auto builder = repo.rewrite_commit(a);
  // Replacing the change id makes a2 a different change.
  builder.detached().record_mut().change_id = backend::ChangeId(std::vector<uint8_t>(16, 0x5a));
  const commit::Commit a2 = *std::move(builder).write();
  EXPECT_NE(a2.change_id(), a.change_id());
  // Even with a different change id, the rewrite is still recorded as kRewritten from a to a2.
  EXPECT_EQ(repo.parent_mapping().at(a.id()), (Rewrite{Rewrite::Kind::kRewritten, {a2.id()}}));
}

TEST(RewriteCommit, EmptinessByIndexIsUnknownWithoutChangedPaths) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  MutableRepo& repo = tx.repo_mut();
  const commit::Commit a = t.write(repo, {}, {{"a", "1"}}, "a");
  // The index lookup succeeds but returns nullopt, meaning unknown. Comparing trees says not
  // empty, because a adds file "a".
  auto by_index = is_commit_empty_by_index(repo, a.id());
  ASSERT_TRUE(by_index);
  EXPECT_EQ(*by_index, std::nullopt);
  auto by_tree = is_commit_empty(repo, a);
  ASSERT_TRUE(by_tree);
  EXPECT_FALSE(*by_tree);
}

}  // namespace
}  // namespace vz_lib::repo
