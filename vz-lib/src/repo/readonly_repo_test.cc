/*
 * Tests `ReadonlyRepo`: change-id resolution after a rewrite, isolation of transactions started
 * from one repo, operation metadata fixed by settings, and reloading at the repo's own operation.
 */
#include <gtest/gtest.h>

#include "testing/test_repo.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using testing::TestRepo;

TEST(ReadonlyRepo, ResolvesChangeIdsWithTheirVisibility) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  const commit::Commit a = t.write(tx.repo_mut(), {}, {{"a", "1"}});
  auto builder = tx.repo_mut().rewrite_commit(a);
  builder.detached().set_description("again");
  const commit::Commit a2 = *std::move(builder).write();
  // `a` has no descendants, so rebasing after the rewrite moves nothing.
  ASSERT_EQ(*tx.repo_mut().rebase_descendants(), 0u);
  auto repo = *std::move(tx).commit("two");

  auto targets = repo->resolve_change_id(a.change_id());
  ASSERT_TRUE(targets && *targets);
  // Both commits share `a`'s change id; the visible rewrite `a2` is listed before the hidden
  // original.
  EXPECT_EQ((*targets)->targets,
            (std::vector<std::pair<CommitId, index::ResolvedChangeState>>{
                {a2.id(), index::ResolvedChangeState::kVisible}, {a.id(), index::ResolvedChangeState::kHidden}}));
  EXPECT_EQ(*repo->resolve_change_id(ChangeId(std::vector<uint8_t>(16, 0xab))), std::nullopt);
  // A prefix of exactly the shortest unique length, taken from the reverse-hex form, must still
  // resolve to a single match.
  const size_t len = *repo->shortest_unique_change_id_prefix_len(a.change_id());
  const auto prefix = object_id::HexPrefix::try_from_reverse_hex(a.change_id().reverse_hex().substr(0, len));
  ASSERT_TRUE(prefix);
  EXPECT_EQ(repo->resolve_change_id_prefix(*prefix)->kind(),
            object_id::PrefixResolution<index::ResolvedChangeTargets>::Kind::kSingleMatch);
}

TEST(ReadonlyRepo, TransactionsAreIndependent) {
  TestRepo t;
  const auto repo = t.head();
  auto tx1 = repo->start_transaction();
  auto tx2 = repo->start_transaction();
  const commit::Commit a = t.write(tx1.repo_mut(), {}, {{"a", "1"}});
  // A head written in tx1 is seen neither by tx2 nor by the base repo, though all three share one
  // parent operation.
  EXPECT_TRUE(tx1.repo().view().store_view().head_ids.contains(a.id()));
  EXPECT_FALSE(tx2.repo().view().store_view().head_ids.contains(a.id()));
  EXPECT_FALSE(repo->view().store_view().head_ids.contains(a.id()));
  EXPECT_EQ(tx1.parent_ops(), std::vector{repo->operation()});
}

TEST(ReadonlyRepo, FixedOperationTimeStampsTheTransaction) {
  TestRepo t("debug.operation-timestamp = \"2001-02-03T04:05:06+07:00\"\n"
             "operation.hostname = \"host\"\noperation.username = \"user\"\n");
  auto tx = t.head()->start_transaction();
  tx.set_workspace_name("one");
  tx.set_workspace_name("two");
  const auto& meta = tx.metadata();
  // 2001-02-03T04:05:06+07:00 is 2001-02-02T21:05:06Z, which is 981147906 seconds after the epoch,
  // stored in milliseconds; the offset is 7 × 60 = 420 minutes.
  EXPECT_EQ(meta.start_time.timestamp.value, 981147906000);
  EXPECT_EQ(meta.start_time.tz_offset, 420);
  // With a fixed timestamp, end and start times are equal, and the committed operation keeps that
  // value.
  EXPECT_EQ(meta.end_time, meta.start_time);
  EXPECT_EQ(meta.hostname, "host");
  EXPECT_EQ(meta.username, "user");
  EXPECT_EQ(meta.workspace_name, std::optional<std::string>("two"));
  auto repo = *std::move(tx).commit("fixed");
  EXPECT_EQ(repo->operation().metadata().end_time.timestamp.value, 981147906000);
}

TEST(ReadonlyRepo, ReloadAtItsOwnOperationSharesTheStores) {
  TestRepo t;
  auto tx = t.head()->start_transaction();
  t.write(tx.repo_mut(), {}, {{"a", "1"}});
  auto repo = *std::move(tx).commit("one");
  auto again = *repo->reload_at(repo->operation());
  // Reloading creates a new repo object but an equal view and the same store pointers.
  EXPECT_NE(again.get(), repo.get());
  EXPECT_EQ(again->view().store_view(), repo->view().store_view());
  EXPECT_EQ(again->store(), repo->store());
  EXPECT_EQ(again->op_store(), repo->op_store());
}

}  // namespace
}  // namespace vz_lib::repo
