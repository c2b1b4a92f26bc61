/*
 * Tests the store's caches and the commit and tree objects it hands out, over a native store in a
 * temporary directory wrapped in a backend that counts reads. The counts show whether a lookup
 * reached the backend or was answered from the cache. Commits that must start out uncached are
 * written straight to the backend, bypassing the store.
 */
#include "vz_lib/store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/forwarding_backend.h"
#include "testing/path_component.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/simple_backend.h"

namespace vz_lib::store {
namespace {

using backend::BackendResult;
using backend::ChangeId;
using backend::CommitId;
using backend::TreeId;
using backend::TreeValue;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A native store that counts the reads that reach it.
class CountingBackend final : public testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  // These are incremented inside the const read overrides, so they are mutable.
  mutable int commit_reads = 0;
  mutable int tree_reads = 0;

  BackendResult<backend::Tree> read_tree(RepoPath dir, const TreeId& id) const override {
    ++tree_reads;
    return ForwardingBackend::read_tree(dir, id);
  }
  BackendResult<backend::Commit> read_commit(const CommitId& id) const override {
    ++commit_reads;
    return ForwardingBackend::read_commit(id);
  }
};

RepoPathBuf path(const char* text) { return *RepoPathBuf::from_internal_string(text); }
using testing::path_component;

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    // Creates the four subdirectories before the native store is loaded over the temporary
    // directory.
    for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(temp_.path() / d);
    auto counting = std::make_unique<CountingBackend>(simple_backend::SimpleBackend::load(temp_.path()));
    // The raw pointer stays valid because the store owns the counting backend for the whole test.
    backend_ = counting.get();
    store_ = Store::create(std::move(counting), signing::Signer(), tree_merge::MergeOptions{});
  }

  // A commit written past the store, so that nothing is cached.
  CommitId write_uncached_commit(int n, std::string description = "") {
    backend::Commit commit;
    commit.parents = {backend_->root_commit_id()};
    commit.root_tree = merge::Merge<TreeId>::resolved(backend_->empty_tree_id());
    // n feeds the change id, the description and the timestamp, so each n gives a distinct record
    // and commit id. For example, n = 3 gives sixteen 0x03 bytes, the description "3" and
    // timestamp 3.
    commit.change_id = ChangeId(Bytes(16, static_cast<uint8_t>(n)));
    commit.description = description.empty() ? std::to_string(n) : description;
    commit.committer.timestamp.timestamp.value = n;
    return backend_->write_commit(commit, nullptr)->first;
  }

  testing::TestTempDir temp_;
  CountingBackend* backend_;
  std::shared_ptr<const Store> store_;
};

TEST_F(StoreTest, PassesTheBackendIdentityThrough) {
  EXPECT_EQ(&store_->backend(), backend_);
  EXPECT_EQ(store_->name(), backend_->name());
  EXPECT_EQ(store_->commit_id_length(), backend_->commit_id_length());
  EXPECT_EQ(store_->change_id_length(), backend_->change_id_length());
  EXPECT_EQ(&store_->root_commit_id(), &backend_->root_commit_id());
  EXPECT_EQ(&store_->root_change_id(), &backend_->root_change_id());
  EXPECT_EQ(&store_->empty_tree_id(), &backend_->empty_tree_id());
  EXPECT_FALSE(store_->signer().can_sign());
  EXPECT_EQ(store_->merge_options(), tree_merge::MergeOptions{});
}

TEST_F(StoreTest, CachesCommitsUntilEvicted) {
  const CommitId first = write_uncached_commit(1);
  ASSERT_TRUE(store_->get_commit(first));
  ASSERT_TRUE(store_->get_commit(first));
  EXPECT_EQ(backend_->commit_reads, 1);
  // Reads 100 more distinct commits (n = 2 to 101), each a miss, for 1 + 100 = 101 reads. That is
  // enough to push the first commit out of the cache.
  for (int i = 2; i < 102; ++i) ASSERT_TRUE(store_->get_commit(write_uncached_commit(i)));
  EXPECT_EQ(backend_->commit_reads, 101);
  auto again = store_->get_commit(first);
  ASSERT_TRUE(again);
  // The first commit has been evicted, so this read reaches the backend again as the 102nd read.
  EXPECT_EQ(backend_->commit_reads, 102);
  EXPECT_EQ(again->description(), "1");
}

TEST_F(StoreTest, AFailedReadCachesNothing) {
  const CommitId missing(Bytes(64, 0xee));
  auto read = store_->get_commit(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, backend::BackendError::Kind::kObjectNotFound);
  EXPECT_FALSE(store_->get_commit(missing));
  // Both attempts reach the backend, since the failed first read left nothing in the cache.
  EXPECT_EQ(backend_->commit_reads, 2);
}

TEST_F(StoreTest, RootCommitIsReadOnceAndCached) {
  auto root = store_->get_commit(store_->root_commit_id());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->store_commit(), backend::make_root_commit(store_->root_change_id(), store_->empty_tree_id()));
  ASSERT_TRUE(store_->get_commit(store_->root_commit_id()));
  // The root commit goes through the backend once, like any other commit, and is then served from
  // the cache.
  EXPECT_EQ(backend_->commit_reads, 1);
}

TEST_F(StoreTest, CachesTreesPerDirectory) {
  auto id = backend_->write_tree(RepoPath(), backend::Tree());
  ASSERT_TRUE(id);
  ASSERT_TRUE(store_->get_tree(RepoPathBuf(), *id));
  ASSERT_TRUE(store_->get_tree(path("sub"), *id));
  ASSERT_TRUE(store_->get_tree(path("sub"), *id));
  // The same tree id under the root and under "sub" gives two keys and two reads; the repeated
  // "sub" lookup is a hit.
  EXPECT_EQ(backend_->tree_reads, 2);
}

TEST_F(StoreTest, WrittenObjectsAreReadFromTheCache) {
  auto tree = store_->write_tree(path("dir"), backend::Tree());
  ASSERT_TRUE(tree);
  // An empty tree record gets the store's empty tree id, whatever directory it is written for.
  EXPECT_EQ(tree->id(), store_->empty_tree_id());
  ASSERT_TRUE(store_->get_tree(path("dir"), tree->id()));
  EXPECT_EQ(backend_->tree_reads, 0);

  backend::Commit record;
  record.parents = {store_->root_commit_id()};
  auto written = store_->write_commit(record, nullptr);
  ASSERT_TRUE(written);
  auto read = store_->get_commit(written->id());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->store_commit(), record);
  // There are still zero reads: both the tree and the commit were cached when they were written.
  EXPECT_EQ(backend_->commit_reads, 0);
}

TEST_F(StoreTest, EmptyTreeReadsNothing) {
  const auto empty = tree::Tree::empty(store_, path("a/b"));
  EXPECT_EQ(empty.id(), store_->empty_tree_id());
  EXPECT_TRUE(empty.entries().empty());
  EXPECT_EQ(empty.dir(), path("a/b"));
  // Tree::empty builds its data in memory and never asks the backend.
  EXPECT_EQ(backend_->tree_reads, 0);
}

TEST_F(StoreTest, TreesGiveTheirSubtrees) {
  auto sub = store_->write_tree(path("a"), backend::Tree());
  ASSERT_TRUE(sub);
  const backend::Tree root_record = backend::Tree::from_sorted_entries({
      {path_component("a"), TreeValue::tree(sub->id())},
      {path_component("f"), TreeValue::file(backend::FileId(Bytes(64, 1)), false)},
  });
  auto root = store_->write_tree(RepoPathBuf(), root_record);
  ASSERT_TRUE(root);
  auto a = root->sub_tree(path_component("a"));
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->dir(), path("a"));
  EXPECT_EQ((*a)->id(), sub->id());
  // A file entry and an absent name both give an empty optional rather than an error.
  EXPECT_EQ(*root->sub_tree(path_component("f")), std::nullopt);
  EXPECT_EQ(*root->sub_tree(path_component("missing")), std::nullopt);
  EXPECT_NE(root->value("f"), nullptr);
}

TEST_F(StoreTest, CommitsGiveParentsAndTree) {
  const CommitId a = write_uncached_commit(1);
  const CommitId b = write_uncached_commit(2);
  backend::Commit merge_record;
  merge_record.parents = {b, a};
  merge_record.root_tree = merge::Merge<TreeId>::from_vec({TreeId(Bytes{1}), TreeId(Bytes{2}), TreeId(Bytes{3})});
  merge_record.conflict_labels = merge::Merge<std::string>::from_vec({"x", "y", "z"});
  auto merge_commit = store_->write_commit(merge_record, nullptr);
  ASSERT_TRUE(merge_commit);
  auto parents = merge_commit->parents();
  ASSERT_TRUE(parents);
  ASSERT_EQ(parents->size(), 2u);
  // Parents come back in the record's order, so b comes before a.
  EXPECT_EQ((*parents)[0].id(), b);
  EXPECT_EQ((*parents)[1].id(), a);
  const auto tree = merge_commit->tree();
  EXPECT_EQ(tree.tree_ids(), merge_record.root_tree);
  EXPECT_TRUE(tree.labels().has_labels());

  backend::Commit orphan;
  orphan.parents = {CommitId(Bytes(64, 0xdd))};
  auto orphan_commit = store_->write_commit(orphan, nullptr);
  ASSERT_TRUE(orphan_commit);
  // Writing a commit whose parent does not exist succeeds; the problem shows only when parents()
  // tries to read that parent.
  EXPECT_EQ(orphan_commit->parents().error().kind, backend::BackendError::Kind::kObjectNotFound);
}

TEST_F(StoreTest, OrdersCommitsByCommitterTime) {
  auto late = store_->get_commit(write_uncached_commit(9));
  auto early = store_->get_commit(write_uncached_commit(3));
  ASSERT_TRUE(late && early);
  // The order comes from the committer timestamps 3 and 9 set from n, not from the order of the
  // writes.
  EXPECT_LT(commit::CommitByCommitterTimestamp{*early}, commit::CommitByCommitterTimestamp{*late});
}

using StoreDeathTest = StoreTest;

TEST_F(StoreDeathTest, WritingACommitWithoutParentsStopsTheProcess) {
  // EXPECT_DEATH takes a regular expression, so the parentheses in the abort message are escaped.
  EXPECT_DEATH((void)store_->write_commit(backend::Commit(), nullptr), "assertion failed: !commit.parents.is_empty\\(\\)");
}

}  // namespace
}  // namespace vz_lib::store
