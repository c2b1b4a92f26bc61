/*
 * Tests loading a repository at its operation heads: one head, an older head left beside its
 * descendant, divergent heads, and a missing operation file, plus the message text of each
 * RepoLoaderError kind. Whether loading wrote anything is judged by counting the files in the
 * op_store operations and views directories before and after a load. Extra heads are made by
 * adding an operation id through the op heads store with nothing removed. The divergent-heads
 * tests check that one reconciling operation is written, with its parents ordered by end time and
 * then by id.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_repo.h"
#include "vz_lib/error_value.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {
namespace {

using op_store::OperationId;
using testing::TestRepo;

size_t count_files(const std::filesystem::path& dir) {
  size_t n = 0;
  // An entry named `lock` is excluded, so the count reflects only stored objects; the bool from
  // the comparison adds 0 or 1.
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename().string() != "lock";
  return n;
}

std::vector<OperationId> op_heads(const TestRepo& t) { return *t.loader().op_heads_store()->get_op_heads(); }

// A new operation on `repo` adding one commit, recorded as a head.
std::shared_ptr<const ReadonlyRepo> add_commit(const TestRepo& t, const std::shared_ptr<const ReadonlyRepo>& repo,
                                               const std::string& file, std::string description) {
  auto tx = repo->start_transaction();
  // No parents are given, and the single file's path and content are both `file`.
  t.write(tx.repo_mut(), {}, {{file, file}}, description);
  return *std::move(tx).commit(std::move(description));
}

TEST(LoadAtHead, OneHeadWritesNothing) {
  TestRepo t;
  // The counts are taken after this operation is committed, so only files written by the load
  // below would change them.
  const auto base = add_commit(t, t.head(), "a", "one");
  const size_t ops = count_files(t.path() / "op_store" / "operations");
  const size_t views = count_files(t.path() / "op_store" / "views");
  const auto repo = t.head();
  EXPECT_EQ(repo->operation(), base->operation());
  EXPECT_EQ(count_files(t.path() / "op_store" / "operations"), ops);
  EXPECT_EQ(count_files(t.path() / "op_store" / "views"), views);
  EXPECT_EQ(op_heads(t), std::vector{base->operation().id()});
}

TEST(LoadAtHead, AnAncestorHeadIsDroppedWithoutAMerge) {
  TestRepo t;
  const auto one = add_commit(t, t.head(), "a", "one");
  const auto two = add_commit(t, one, "b", "two");
  // An interrupted update left the older head behind.
  ASSERT_TRUE(t.loader().op_heads_store()->update_op_heads({}, one->operation().id()));
  ASSERT_EQ(op_heads(t).size(), 2u);
  const size_t ops = count_files(t.path() / "op_store" / "operations");
  // `two` wins because `one` is its ancestor, and the next two checks show the stale head is
  // removed without writing an operation.
  EXPECT_EQ(t.head()->operation(), two->operation());
  EXPECT_EQ(op_heads(t), std::vector{two->operation().id()});
  EXPECT_EQ(count_files(t.path() / "op_store" / "operations"), ops);
}

TEST(LoadAtHead, DivergentHeadsAreReconciledOnce) {
  TestRepo t;
  const auto base = t.head();
  const auto one = add_commit(t, base, "a", "one");
  const auto two = add_commit(t, base, "b", "two");
  const auto three = add_commit(t, one, "c", "three");
  // "one" is an ancestor of "three": three heads, two survivors.
  ASSERT_TRUE(t.loader().op_heads_store()->update_op_heads({}, one->operation().id()));
  ASSERT_EQ(op_heads(t).size(), 3u);

  const auto merged = t.head();
  const operation::Operation& op = merged->operation();
  EXPECT_EQ(op.metadata().description, "reconcile divergent operations");
  std::vector<operation::Operation> expected{two->operation(), three->operation()};
  // The expected parent order is ascending end time, with the operation id breaking ties.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    const auto ta = a.metadata().end_time.timestamp.value, tb = b.metadata().end_time.timestamp.value;
    return ta != tb ? ta < tb : a.id() < b.id();
  });
  EXPECT_EQ(op.parent_ids(), (std::vector{expected[0].id(), expected[1].id()}));
  EXPECT_EQ(op_heads(t), std::vector{op.id()});
  // The three commits are written without listing each other as parents, so none is an ancestor of
  // another and all remain heads after reconciling.
  EXPECT_EQ(merged->view().store_view().head_ids.size(), 3u);
  // A second load writes nothing more.
  const size_t ops = count_files(t.path() / "op_store" / "operations");
  EXPECT_EQ(t.head()->operation(), op);
  EXPECT_EQ(count_files(t.path() / "op_store" / "operations"), ops);
}

TEST(LoadAtHead, EqualEndTimesMergeInIdOrder) {
  // A fixed operation timestamp gives both operations the same end time, leaving the id as the
  // only ordering key.
  TestRepo t("debug.operation-timestamp = \"2001-02-03T04:05:06Z\"\n");
  const auto base = t.head();
  const auto one = add_commit(t, base, "a", "one");
  const auto two = add_commit(t, base, "b", "two");
  auto ids = std::vector{one->operation().id(), two->operation().id()};
  // Parents are expected in ascending id order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(t.head()->operation().parent_ids(), ids);
}

TEST(LoadAtHead, AMissingOperationFailsWithTheStoreText) {
  TestRepo t;
  const auto one = add_commit(t, t.head(), "a", "one");
  // Operation files are named by their hex id, so this deletes exactly the operation that is now
  // the head.
  std::filesystem::remove(t.path() / "op_store" / "operations" / one->operation().id().hex());
  auto loaded = t.loader().load_at_head();
  ASSERT_FALSE(loaded);
  // The op store's own text passes through unchanged as the loader error message.
  EXPECT_EQ(loaded.error().kind, RepoLoaderError::Kind::kOpStore);
  EXPECT_EQ(loaded.error().message(),
            "Object " + one->operation().id().hex() + " of type operation not found");
}

TEST(RepoLoaderError, Texts) {
  // The id only supplies a hex form for the write-error text.
  const OperationId id(std::vector<uint8_t>(64, 0xab));
  const struct {
    RepoLoaderError error;
    std::string text;
  } cases[] = {
      {RepoLoaderError::backend(backend::BackendError::other("broken store")), "broken store"},
      {RepoLoaderError::index(index::IndexError::all_heads_for_gc_unsupported()),
       "Cannot collect all heads by index of this type"},
      {RepoLoaderError::index_store(index::IndexStoreError{index::IndexStoreError::Kind::kRead, nullptr}),
       "Failed to read index"},
      {RepoLoaderError::index_store(index::IndexStoreError{index::IndexStoreError::Kind::kWrite, nullptr}),
       "Failed to write index"},
      {RepoLoaderError::op_heads_store(op_heads_store::OpHeadsStoreError::read(nullptr)),
       "Failed to read operation heads"},
      {RepoLoaderError::op_heads_store(op_heads_store::OpHeadsStoreError::write(id, nullptr)),
       "Failed to record operation head " + id.hex()},
      {RepoLoaderError::op_heads_store(op_heads_store::OpHeadsStoreError::lock(nullptr)),
       "Failed to lock operation heads store"},
      {RepoLoaderError::op_store(op_store::OpStoreError::other("no view")), "no view"},
      {RepoLoaderError::transaction_commit(make_error("disk full")), "Failed to commit new operation"},
  };
  // Each case checks the full message text of one error constructor.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace vz_lib::repo
