// Resolution against the engine's own commit index: commits written to the
// native store, views written as operations, and each repository loaded at
// its operation with the index the default index store builds for it.
#include <gtest/gtest.h>

#include "testing/test_repo.h"
#include "vz_lib/operation.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/store.h"

namespace vz_lib::revset {
namespace {

using op_store::RefTarget;

class ResolveIndexTest : public ::testing::Test {
 protected:
  ResolveIndexTest() : store_(repo_dir_.store()), op_store_(repo_dir_.loader().op_store()) {
    last_op_ = repo_dir_.loader().root_operation().id();
  }

  // A commit on the root commit of `change` (a fresh change when none),
  // committed at `millis`.
  CommitId commit(int64_t millis, std::optional<ChangeId> change = std::nullopt) {
    backend::Commit c;
    c.parents = {store_->root_commit_id()};
    c.root_tree = merge::Merge<backend::TreeId>::resolved(store_->empty_tree_id());
    c.change_id = change ? *change : ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(0x80 + ++changes_)));
    c.description = std::to_string(millis);
    c.committer.timestamp.timestamp.value = millis;
    return store_->write_commit(c, nullptr)->id();
  }

  // A new operation on the last one with `view`; the repository there.
  void set_view(const op_store::View& view) {
    op_store::Operation o;
    o.view_id = *op_store_->write_view(view);
    o.parents = {last_op_};
    o.metadata.end_time.timestamp.value = ++op_time_;
    last_op_ = *op_store_->write_operation(o);
    auto loaded = repo_dir_.loader().load_at(operation::Operation(op_store_, last_op_, std::move(o)));
    ASSERT_TRUE(loaded) << loaded.error().message();
    repo_ = std::move(*loaded);
  }

  std::expected<ResolvedExpressionPtr, RevsetResolutionError> resolve(std::string_view text) {
    RevsetDiagnostics diagnostics;
    const LoweringContext context{"", nullptr, &extensions_, std::nullopt, std::nullopt, {{0}, 0}};
    auto lowered = parse(diagnostics, text, {nullptr, nullptr, context});
    EXPECT_TRUE(lowered) << text;
    const SymbolResolver resolver(*repo_, extensions_.symbol_resolvers);
    return resolve_user_expression(**lowered, *repo_, resolver);
  }
  // The resolved tree, or the error's text.
  std::string resolved(std::string_view text) {
    auto r = resolve(text);
    if (!r) return r.error().message();
    return debug_string(**r);
  }
  static std::string commits(std::initializer_list<const CommitId*> ids) {
    std::string out = "Commits([";
    for (const CommitId* id : ids) out += (out.size() > 9 ? ", " : "") + id->hex();
    return out + "])";
  }

  // The native store, the operation log and the default index, loaded
  // through the repository loader.
  testing::TestRepo repo_dir_;
  std::shared_ptr<const store::Store> store_;
  std::shared_ptr<const op_store::OpStore> op_store_;
  op_store::OperationId last_op_;
  std::shared_ptr<const repo::ReadonlyRepo> repo_;
  RevsetExtensions extensions_ = RevsetExtensions::default_extensions();
  int changes_ = 0;
  int64_t op_time_ = 0;
};

TEST_F(ResolveIndexTest, CommitIdPrefixes) {
  // Commits until two share their first hex digit (at most 17 with the root).
  std::vector<CommitId> ids{store_->root_commit_id()};
  std::optional<std::pair<CommitId, CommitId>> twins;
  for (int64_t t = 1; !twins; ++t) {
    const CommitId id = commit(t);
    for (const CommitId& other : ids) {
      if (other.hex()[0] == id.hex()[0]) twins = {other, id};
    }
    ids.push_back(id);
  }
  // Every commit is indexed once an operation has seen it; then all but one
  // are hidden.
  op_store::View all;
  all.head_ids.insert(ids.begin() + 1, ids.end());
  set_view(all);
  const CommitId hidden = ids[1] == twins->second ? ids[2] : ids[1];
  op_store::View v;
  v.head_ids = {twins->second};
  set_view(v);

  const CommitId& a = twins->first;
  const CommitId& b = twins->second;
  EXPECT_EQ(resolved(b.hex()), commits({&b}));
  auto len = repo_->index().shortest_unique_commit_id_prefix_len(a);
  ASSERT_TRUE(len);
  ASSERT_GT(*len, 1u);
  EXPECT_EQ(resolved(a.hex().substr(0, *len)), commits({&a}));
  EXPECT_EQ(resolved(a.hex().substr(0, 1)), "Commit ID prefix `" + a.hex().substr(0, 1) + "` is ambiguous");
  // Commit ids name hidden commits too.
  EXPECT_EQ(resolved(hidden.hex()), commits({&hidden}));
  // A prefix no indexed commit has, written as a commit id would be.
  std::string absent = b.hex();
  absent.back() = absent.back() == '0' ? '1' : '0';
  EXPECT_EQ(resolved(absent), "Revision `" + absent + "` doesn't exist");
  EXPECT_EQ(resolved("present(" + absent + ") | " + b.hex()), "Union(None, " + commits({&b}) + ")");
}

TEST_F(ResolveIndexTest, DivergentChangeWithAHiddenCommit) {
  // Change "xyz" (reverse hex of 0x21 0x00 ...) in three commits, indexed
  // oldest first: c, b, then a, which no head reaches.
  std::vector<uint8_t> bytes(16, 0);
  bytes[0] = 0x21;
  const ChangeId xyz(bytes);
  const CommitId c = commit(10, xyz);
  const CommitId b = commit(20, xyz);
  const CommitId a = commit(30, xyz);
  op_store::View first;
  first.head_ids = {a, b, c};
  set_view(first);
  op_store::View v;
  v.head_ids = {b, c};
  set_view(v);

  auto divergent = resolve("xyz");
  ASSERT_FALSE(divergent);
  EXPECT_EQ(divergent.error().message(), "Change ID `xyz` is divergent");
  EXPECT_EQ(divergent.error().visible_targets, (std::vector<std::pair<uint64_t, CommitId>>{{1, b}, {2, c}}));
  EXPECT_EQ(resolved("xyz/0"), commits({&a}));
  EXPECT_EQ(resolved("xyz/+2"), commits({&c}));
  EXPECT_EQ(resolved("xyz/3"), "Revision `xyz/3` doesn't exist");
  EXPECT_EQ(resolved("change_id(xyz)"), commits({&b, &c}));
  // A lone visible commit of the change is the change.
  op_store::View one;
  one.head_ids = {c};
  set_view(one);
  EXPECT_EQ(resolved("xyz"), commits({&c}));
}

TEST_F(ResolveIndexTest, AtOperationLoadsThatOperationsIndex) {
  const CommitId old_commit = commit(1);
  op_store::View before;
  before.head_ids = {old_commit};
  before.local_bookmarks["main"] = RefTarget::normal(old_commit);
  set_view(before);
  const CommitId new_commit = commit(2);
  op_store::View after;
  after.head_ids = {new_commit};
  after.local_bookmarks["main"] = RefTarget::normal(new_commit);
  set_view(after);

  EXPECT_EQ(resolved("at_operation(@-, main) | main"), "Union(WithinVisibility(" + commits({&old_commit}) + ", [" +
                                                            old_commit.hex() + "]), " + commits({&new_commit}) + ")");
  // The earlier operation's index has never seen the later commit.
  EXPECT_EQ(resolved(new_commit.hex()), commits({&new_commit}));
  EXPECT_EQ(resolved("at_operation(@-, " + new_commit.hex() + ")"),
            "Revision `" + new_commit.hex() + "` doesn't exist");
}

}  // namespace
}  // namespace vz_lib::revset
