// The changed paths an index records as commits are added, over a real
// native store, saved and loaded back through op links.
#include <gtest/gtest.h>

#include "default_index/indexes.h"
#include "testing/tree_fixture.h"
#include "vz_lib/default_index.h"
#include "vz_lib/operation.h"

namespace vz_lib::default_index {
namespace {

using repo_path::RepoPathBuf;
using Paths = std::vector<RepoPathBuf>;

// Builds the expected list in the given order. The vector comparisons are order-sensitive, so
// expectations are written in the order the index returns them.
Paths paths(std::initializer_list<const char*> texts) {
  Paths out;
  for (const char* t : texts) out.push_back(*RepoPathBuf::from_internal_string(t));
  return out;
}

class ChangedPathsTest : public ::testing::Test {
 protected:
  // The changed-path index starts at position 0 with an in-memory segment, so it is enabled and up
  // to date from the root onward.
  ChangedPathsTest() {
    CompositeChangedPathIndex changed;
    changed.start_commit_pos = GlobalCommitPosition{0};
    changed.mutable_segment.emplace();
    index_ = std::make_unique<DefaultMutableIndex>(MutableCommitIndexSegment::full(64, 16), std::move(changed));
    root_ = *store().get_commit(store().root_commit_id());
    EXPECT_TRUE(index_->add_commit(root_));
  }
  const store::Store& store() { return *fixture_.store(); }

  commit::Commit commit(std::vector<commit::Commit> parents, std::vector<std::pair<std::string, backend::TreeValue>> tree) {
    backend::Commit c;
    for (const auto& p : parents) c.parents.push_back(p.id());
    c.root_tree = merge::Merge<backend::TreeId>::resolved(fixture_.tree(tree));
    // The counter gives each commit its own change id and description, so commits with equal trees
    // and parents still get distinct ids.
    c.change_id = ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(++n_)));
    c.description = std::to_string(n_);
    return *fixture_.store()->write_commit(c, nullptr);
  }
  std::optional<Paths> recorded(const commit::Commit& c) {
    // The outer result is dereferenced, so an index error fails the test. The inner optional is
    // none for commits the changed-path index does not cover.
    return *index_->as_index().changed_paths_in_commit(c.id());
  }

  testing::NativeTestStore fixture_;
  std::unique_ptr<DefaultMutableIndex> index_;
  commit::Commit root_{nullptr, {}, nullptr};
  int n_ = 0;
};

TEST_F(ChangedPathsTest, RecordsWhatEachCommitChangesAgainstItsParents) {
  const auto one = fixture_.file("1");
  const auto two = fixture_.file("2");
  const auto a = commit({root_}, {{"a", one}, {"d/b", one}});
  const auto b = commit({a}, {{"a", two}, {"d/b", one}});
  const auto c = commit({a}, {{"a", one}, {"d/b", two}});
  // `same` keeps its parent's tree, so the single-parent shortcut records nothing for it.
  const auto same = commit({c}, {{"a", one}, {"d/b", two}});
  // `merge` has exactly b's a and c's d/b, the merge of its parents, so nothing counts as changed.
  // `evil` adds e on top of that, and only e is recorded.
  const auto merge = commit({b, c}, {{"a", two}, {"d/b", two}});
  const auto evil = commit({b, c}, {{"a", two}, {"d/b", two}, {"e", one}});
  for (const auto* each : {&a, &b, &c, &same, &merge, &evil}) ASSERT_TRUE(index_->add_commit(*each));
  EXPECT_EQ(recorded(root_), Paths{});
  EXPECT_EQ(recorded(a), paths({"a", "d/b"}));
  EXPECT_EQ(recorded(b), paths({"a"}));
  EXPECT_EQ(recorded(c), paths({"d/b"}));
  EXPECT_EQ(recorded(same), Paths{});
  EXPECT_EQ(recorded(merge), Paths{});
  EXPECT_EQ(recorded(evil), paths({"e"}));

  // Saved and loaded back: the same answers from the changed-path file.
  testing::TestTempDir dir;
  DefaultIndexStore index_store(dir.path());
  // A fixed operation id is enough here, since saving and loading only have to use the same id.
  const op_store::OperationId op_id(std::vector<uint8_t>(64, 7));
  auto saved = index_store.save_mutable_index(std::move(index_), op_id);
  ASSERT_TRUE(saved);
  // 64 and 16 are the commit-id and change-id lengths the index was built with.
  auto loaded = index_store.load_index_at_operation(op_id, 64, 16);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*(*loaded)->as_index().changed_paths_in_commit(evil.id()), paths({"e"}));
  EXPECT_EQ(*(*loaded)->as_index().changed_paths_in_commit(a.id()), paths({"a", "d/b"}));

  // A modification keeps recording on top of the loaded segments.
  auto next = (*loaded)->start_default_modification();
  // Recording d shows that the modification stays enabled and up to date on top of the loaded
  // segments.
  const auto d = commit({evil}, {{"a", two}, {"d/b", two}, {"e", two}});
  ASSERT_TRUE(next->add_commit(d));
  EXPECT_EQ(*next->as_index().changed_paths_in_commit(d.id()), paths({"e"}));
}

TEST_F(ChangedPathsTest, AMergeTheContentMergeResolvesChangesNothing) {
  const auto a = commit({root_}, {{"f", fixture_.file("1\n2\n3\n4\n5\n")}});
  const auto b = commit({a}, {{"f", fixture_.file("one\n2\n3\n4\n5\n")}});
  const auto c = commit({a}, {{"f", fixture_.file("1\n2\n3\n4\nfive\n")}});
  const auto merged = commit({b, c}, {{"f", fixture_.file("one\n2\n3\n4\nfive\n")}});
  const auto edited = commit({b, c}, {{"f", fixture_.file("one\n2\nthree\n4\nfive\n")}});
  // Both sides change the same line: no content merge settles it.
  const auto d = commit({a}, {{"f", fixture_.file("1\n2\nthree\n4\n5\n")}});
  const auto e = commit({a}, {{"f", fixture_.file("1\n2\nTHREE\n4\n5\n")}});
  const auto chosen = commit({d, e}, {{"f", fixture_.file("1\n2\nthree\n4\n5\n")}});
  for (const auto* each : {&a, &b, &c, &merged, &edited, &d, &e, &chosen}) ASSERT_TRUE(index_->add_commit(*each));
  EXPECT_EQ(recorded(merged), Paths{});
  EXPECT_EQ(recorded(edited), paths({"f"}));
  EXPECT_EQ(recorded(chosen), paths({"f"}));
}

TEST_F(ChangedPathsTest, AFailedComputationStopsRecording) {
  const auto one = fixture_.file("1");
  const auto a = commit({root_}, {{"d/x", one}});
  const auto b = commit({a}, {{"d/x", one}, {"y", one}});
  // Marking a's tree broken makes computing its changed paths fail. a is still added to the commit
  // index, as the has_id check shows.
  fixture_.backend().broken.insert(a.tree_ids().as_resolved()->hex());
  auto failed = index_->add_commit(a);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(*index_->as_index().has_id(a.id()));
  fixture_.backend().broken.clear();
  ASSERT_TRUE(index_->add_commit(b));
  // After the failure, changed-path recording stays off, so b is not covered even though its trees
  // can be read again.
  EXPECT_EQ(recorded(a), std::nullopt);
  EXPECT_EQ(recorded(b), std::nullopt);
}

}  // namespace
}  // namespace vz_lib::default_index
