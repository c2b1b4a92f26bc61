/*
 * Tests TreeBuilder and MergedTreeBuilder against a native test store whose log records each tree
 * read and write. Built ids are compared with trees the fixture makes from path lists. The tests
 * check that only directories on the way to an override are touched and that a failed read becomes
 * the result. They also check that root overrides stop the process, and how merged builders pad
 * terms, apply overrides and simplify ids and labels.
 */
#include "vz_lib/tree_builder.h"

#include <gtest/gtest.h>

#include "testing/tree_fixture.h"

namespace vz_lib::tree_builder {
namespace {

using backend::MergedTreeValue;
using backend::TreeId;
using backend::TreeValue;
using conflict_labels::ConflictLabels;
using merge::Merge;
using merged_tree::MergedTree;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using testing::NativeTestStore;
using Strings = std::vector<std::string>;

RepoPathBuf path_buf(std::string_view text) { return *RepoPathBuf::from_internal_string(std::string(text)); }

class TreeBuilderTest : public ::testing::Test {
 protected:
  // Applies overrides in list order, so a later entry for the same path wins. On failure it
  // records the error message and returns a default TreeId, so the caller's comparison fails as
  // well.
  TreeId build(const TreeId& base, std::vector<std::pair<std::string, Override>> overrides) {
    TreeBuilder builder(fixture_.store(), base);
    for (auto& [p, value] : overrides) builder.set_or_remove(path_buf(p), std::move(value));
    auto id = std::move(builder).write_tree();
    EXPECT_TRUE(id) << (id ? "" : id.error().message());
    return id ? *id : TreeId();
  }
  MergedTree merged(std::initializer_list<TreeId> ids, ConflictLabels labels = {}) {
    return MergedTree(fixture_.store(), Merge<TreeId>::from_vec(ids), std::move(labels));
  }
  MergedTreeValue value_at(const MergedTree& tree, std::string_view p) { return *tree.path_value(path_buf(p)); }

  NativeTestStore fixture_;
};

TEST_F(TreeBuilderTest, NoOverridesGiveTheBaseUnread) {
  const TreeId base = fixture_.tree({{"a", fixture_.file("a")}});
  EXPECT_EQ(build(base, {}), base);
  // An empty log shows the base id came back without the base being read.
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(TreeBuilderTest, Overrides) {
  const TreeValue f = fixture_.file("f");
  const TreeValue g = fixture_.file("g");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, TreeValue>> base;
    std::vector<std::pair<std::string, Override>> overrides;
    std::vector<std::pair<std::string, TreeValue>> expected;
  };
  // In the first case, removing a/b/f empties b, which is not written and is erased from a; a is
  // then empty too, so only an empty root is written. In the fourth case, directory a (base x plus
  // new y) replaces the file override at a.
  const std::vector<Case> cases = {
      {"emptied directories go, the root stays", {{"a/b/f", f}}, {{"a/b/f", std::nullopt}}, {}},
      {"a file on the way becomes a directory", {{"a", f}}, {{"a/b", g}}, {{"a/b", g}}},
      {"a new file where the emptied directory was", {{"a/x", f}, {"k", f}}, {{"a", g}, {"a/x", std::nullopt}}, {{"a", g}, {"k", f}}},
      {"a directory written over a file override", {{"a/x", f}}, {{"a", g}, {"a/y", g}}, {{"a/x", f}, {"a/y", g}}},
      {"later override of one path wins", {{"k", f}}, {{"n", f}, {"n", g}}, {{"k", f}, {"n", g}}},
      {"removing what is missing", {{"k", f}}, {{"m/n", std::nullopt}}, {{"k", f}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(fixture_.tree(c.base), c.overrides), fixture_.tree(c.expected)) << c.what;
  }
}

TEST_F(TreeBuilderTest, ReadsAndWritesOnlyTheWayToItsOverrides) {
  const TreeValue f = fixture_.file("f");
  const TreeId base = fixture_.tree({{"big/a/b", f}, {"big/c", f}, {"small/x/f", f}, {"small/y", f}});
  // Clears the log entries left by building the base.
  fixture_.take_log();
  // The same value again: every directory on the way is still written,
  // and the store gives the same ids.
  EXPECT_EQ(build(base, {{"small/x/f", f}}), base);
  // Only the root, small and small/x are read, and big is never opened. Writes run deepest first,
  // and the root is logged with an empty path after the space.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree small", "read_tree small/x", "write_tree small/x",
                                          "write_tree small", "write_tree "}));
}

TEST_F(TreeBuilderTest, FailedReadIsTheResult) {
  const TreeValue f = fixture_.file("f");
  const TreeId base = fixture_.tree({{"d/x", f}});
  // Marks the stored tree for d as broken, so reading d on the way to d/y fails.
  fixture_.backend().broken.insert((**value_at(merged({base}), "d").as_resolved()).as_tree()->hex());
  TreeBuilder builder(fixture_.store(), base);
  builder.set_or_remove(path_buf("d/y"), f);
  auto id = std::move(builder).write_tree();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind, backend::BackendError::Kind::kReadObject);
}

TEST_F(TreeBuilderTest, RootOverridesStopTheProcess) {
  TreeBuilder builder(fixture_.store(), fixture_.store()->empty_tree_id());
  // The plain builder dies at set_or_remove. The merged builder accepts the root path and dies
  // only at write time, when each term's TreeBuilder receives it.
  EXPECT_DEATH(builder.set_or_remove(RepoPathBuf::root(), std::nullopt), "assertion failed: !path.is_root\\(\\)");
  MergedTreeBuilder merged_builder(merged({fixture_.store()->empty_tree_id()}));
  merged_builder.set_or_remove(RepoPathBuf::root(), MergedTreeValue::resolved(std::nullopt));
  EXPECT_DEATH((void)std::move(merged_builder).write_tree(), "assertion failed: !path.is_root\\(\\)");
}

TEST_F(TreeBuilderTest, MergedBuilderPadsAResolvedBase) {
  const TreeValue k = fixture_.file("k");
  const TreeValue left = fixture_.file("left");
  const TreeValue right = fixture_.file("right");
  const TreeId base = fixture_.tree({{"k", k}});
  MergedTreeBuilder builder(merged({base}));
  // This 3-term override on a 1-term base makes the builder pad the base to k, empty, empty.
  builder.set_or_remove(path_buf("d/p"), MergedTreeValue::from_vec({left, std::nullopt, right}));
  auto ids = builder.write_merged_trees();
  ASSERT_TRUE(ids);
  // Term 0 gets left beside k. Term 1 removes a path that is not there and stays empty. Term 2
  // adds right to an empty tree.
  EXPECT_EQ(*ids, Merge<TreeId>::from_vec({fixture_.tree({{"k", k}, {"d/p", left}}), fixture_.store()->empty_tree_id(),
                                           fixture_.tree({{"d/p", right}})}));
  auto tree = std::move(builder).write_tree();
  ASSERT_TRUE(tree);
  // The tree merger settles k and leaves the file added on both sides.
  EXPECT_EQ(tree->tree_ids().size(), 3u);
  EXPECT_EQ(value_at(*tree, "k"), MergedTreeValue::resolved(k));
  EXPECT_EQ(value_at(*tree, "d/p"), MergedTreeValue::from_vec({left, std::nullopt, right}));
}

TEST_F(TreeBuilderTest, MergedBuilderOnAConflictedBase) {
  const TreeValue f0 = fixture_.file("0");
  const TreeValue f1 = fixture_.file("1");
  const TreeValue f2 = fixture_.file("2");
  const auto labels = *ConflictLabels::from_vec({"l", "b", "r"});
  const TreeId left = fixture_.tree({{"c", f1}});
  const TreeId base = fixture_.tree({{"c", f0}});
  const TreeId right = fixture_.tree({{"c", f2}});

  // A resolved override applies to every term; the labels stay in step.
  MergedTreeBuilder resolved_override(merged({left, base, right}, labels));
  // All three terms get n, so n resolves while c stays conflicted, and three ids with three labels
  // keep the labels.
  resolved_override.set_or_remove(path_buf("n"), MergedTreeValue::resolved(f0));
  auto with_n = std::move(resolved_override).write_tree();
  ASSERT_TRUE(with_n);
  EXPECT_EQ(with_n->labels(), labels);
  EXPECT_EQ(value_at(*with_n, "n"), MergedTreeValue::resolved(f0));
  EXPECT_EQ(value_at(*with_n, "c"), MergedTreeValue::from_vec({f1, f0, f2}));

  // Settling the conflict by hand leaves one tree, unlabelled.
  MergedTreeBuilder settle(merged({left, base, right}, labels));
  // Setting c to f2 in every term makes all three trees equal to right, so the merge simplifies to
  // one tree and the labels are dropped.
  settle.set_or_remove(path_buf("c"), MergedTreeValue::resolved(f2));
  auto settled = std::move(settle).write_tree();
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->tree_ids(), Merge<TreeId>::resolved(right));
  EXPECT_FALSE(settled->labels().has_labels());

  // A five-term base with a three-term override: the last two builders
  // remove the path, and the labels of three no longer line up.
  MergedTreeBuilder wider(merged({left, base, right, base, left}));
  // The override has 2 sides and the base 3, so nothing is padded. Terms 0 to 2 rebuild their own
  // trees, and terms 3 and 4 lose c, their only file, leaving the empty tree.
  wider.set_or_remove(path_buf("c"), MergedTreeValue::from_vec({f1, f0, f2}));
  auto ids = wider.write_merged_trees();
  ASSERT_TRUE(ids);
  const TreeId& empty = fixture_.store()->empty_tree_id();
  EXPECT_EQ(*ids, Merge<TreeId>::from_vec({left, base, right, empty, empty}));
}

}  // namespace
}  // namespace vz_lib::tree_builder
