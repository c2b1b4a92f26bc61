/*
 * Tests reading merged trees through a NativeTestStore whose log records every read_tree, so each
 * test checks both values and which directories were read. It covers to_tree_merge, value,
 * sub_tree, gather_entry_values and path_value across resolved and conflicted levels. It also
 * covers labels_by_term and the label-count aborts, plus merge_no_resolve's flattening and
 * simplification of tree ids together with their labels.
 */
#include "vz_lib/merged_tree.h"

#include <gtest/gtest.h>

#include "testing/tree_fixture.h"
#include "vz_lib/merged_dir.h"

namespace vz_lib::merged_tree {
namespace {

using backend::MergedTreeValue;
using backend::TreeId;
using backend::TreeValue;
using conflict_labels::ConflictLabels;
using merge::Merge;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using repo_path::RepoPathComponent;
using testing::NativeTestStore;
using Strings = std::vector<std::string>;

RepoPath path(std::string_view text) { return *RepoPath::from_internal_string(text); }
RepoPathComponent name(std::string_view text) { return *RepoPathComponent::from_text(text); }
Merge<TreeId> ids(std::initializer_list<TreeId> list) { return Merge<TreeId>::from_vec(list); }

// Ids of the loaded trees, in term order.
std::vector<TreeId> tree_ids(const MergedTrees& trees) {
  std::vector<TreeId> out;
  for (const auto& t : trees) out.push_back(t.id());
  return out;
}

class MergedTreeTest : public ::testing::Test {
 protected:
  MergedTree merged(Merge<TreeId> tree_ids, ConflictLabels labels = {}) {
    return MergedTree(fixture_.store(), std::move(tree_ids), std::move(labels));
  }
  // Reads the root trees of the given ids; these reads land in the log.
  MergedTrees trees_of(std::initializer_list<TreeId> list) { return *merged(ids(list)).trees(); }
  // The tree that to_tree_merge puts in place of an absent term.
  const TreeId& empty() const { return fixture_.store()->empty_tree_id(); }

  NativeTestStore fixture_;
};

TEST_F(MergedTreeTest, ToTreeMergeReadsOnlyTreeTerms) {
  const TreeId t1 = fixture_.tree({{"x", fixture_.file("1")}});
  const TreeId t2 = fixture_.tree({{"y", fixture_.file("2")}});
  const auto store = fixture_.store();

  // Three terms but two reads: the absent middle term becomes an empty tree without a read, and it
  // still gets directory "d".
  auto trees = to_tree_merge(store, path("d"), MergedTreeValue::from_vec({TreeValue::tree(t1), std::nullopt, TreeValue::tree(t2)}));
  ASSERT_TRUE(trees && *trees);
  EXPECT_EQ(tree_ids(**trees), (std::vector<TreeId>{t1, empty(), t2}));
  EXPECT_EQ((**trees)[1].dir(), path("d"));
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree d", "read_tree d"}));

  // A file among the terms makes the result none rather than an error.
  auto mixed = to_tree_merge(store, path("d"),
                             MergedTreeValue::from_vec({TreeValue::tree(t1), fixture_.file("f"), TreeValue::tree(t2)}));
  ASSERT_TRUE(mixed);
  EXPECT_FALSE(*mixed);
  auto none = to_tree_merge(store, path("d"), MergedTreeValue::resolved(std::nullopt));
  ASSERT_TRUE(none && *none);
  EXPECT_EQ(tree_ids(**none), (std::vector<TreeId>{empty()}));
  // Neither the mixed case nor the all-absent case read anything.
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(MergedTreeTest, ValueResolvesTrivially) {
  const TreeValue x = fixture_.file("x");
  const TreeValue y = fixture_.file("y");
  const TreeValue b = fixture_.file("b");
  // Terms {x, x, y}: the first add cancels the remove, so n settles on y.
  const MergedTrees three = trees_of({fixture_.tree({{"n", x}}), fixture_.tree({{"n", x}}), fixture_.tree({{"n", y}})});
  auto v = value(three, name("n"));
  ASSERT_TRUE(v.is_resolved());
  EXPECT_EQ(*v.resolved(), y);
  // A name missing from every tree resolves to null.
  auto missing = value(three, name("m"));
  ASSERT_TRUE(missing.is_resolved());
  EXPECT_EQ(missing.resolved(), nullptr);

  const std::vector<std::pair<std::string, TreeValue>> xs{{"n", x}}, bs{{"n", b}};
  // Both sides made the same change, which the default options accept.
  const MergedTrees same_change = trees_of({fixture_.tree(xs), fixture_.tree(bs), fixture_.tree(xs)});
  ASSERT_TRUE(value(same_change, name("n")).is_resolved());
  EXPECT_EQ(*value(same_change, name("n")).resolved(), x);

  // A separate store whose options keep a same change as a conflict, so {x, b, x} stays three
  // terms with the base in the middle.
  NativeTestStore keep({files::FileMergeHunkLevel::kLine, merge::SameChange::kKeep});
  const TreeValue kx = keep.file("x");
  const TreeValue kb = keep.file("b");
  MergedTree kept(keep.store(), ids({keep.tree({{"n", kx}}), keep.tree({{"n", kb}}), keep.tree({{"n", kx}})}), {});
  auto conflict = value(*kept.trees(), name("n"));
  ASSERT_FALSE(conflict.is_resolved());
  EXPECT_EQ(conflict.values().size(), 3u);
  EXPECT_EQ(*conflict.values()[1], kb);
}

TEST_F(MergedTreeTest, SubTree) {
  const TreeValue f = fixture_.file("f");
  const MergedTrees files = trees_of({fixture_.tree({{"d", f}}), fixture_.tree({{"d", f}}), fixture_.tree({{"d", f}})});
  // d is the same file in every term, so it resolves to a file and has no subtree.
  auto none = sub_tree(files, name("d"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const TreeId left = fixture_.tree({{"d/x", f}});
  const TreeId right = fixture_.tree({{"d/y", f}});
  // d is added on both sides and missing from the empty middle tree.
  const MergedTrees added = trees_of({left, fixture_.tree({}), right});
  // Clears the reads done while building the trees so that only sub_tree's reads are checked.
  fixture_.take_log();
  auto sub = sub_tree(added, name("d"));
  ASSERT_TRUE(sub && *sub);
  ASSERT_EQ((*sub)->size(), 3u);
  EXPECT_EQ((**sub)[1].id(), empty());
  EXPECT_EQ((**sub)[0].dir(), path("d"));
  EXPECT_EQ((**sub)[0].value("x")->as_file()->id, f.as_file()->id);
  EXPECT_EQ((**sub)[2].value("y")->as_file()->id, f.as_file()->id);
  // Two reads for the present d trees; the middle term becomes an empty tree.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree d", "read_tree d"}));
}

TEST_F(MergedTreeTest, GatherTakesOnlyMatchingEntries) {
  const TreeValue f = fixture_.file("f");
  const MergedTrees trees = trees_of({fixture_.tree({{"a", f}}), fixture_.tree({{"b", f}}), fixture_.tree({{"a", f}})});
  std::vector<EntryCursor> cursors;
  for (const auto& t : trees) cursors.emplace_back(t.data());
  // Only cursors 0 and 2 are at "a"; they advance past their only entry, and cursor 1 stays at
  // "b".
  auto values = gather_entry_values(cursors, name("a"));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(*values[0], f);
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(*values[2], f);
  EXPECT_EQ(cursors[0].peek(), nullptr);
  ASSERT_NE(cursors[1].peek(), nullptr);
  EXPECT_EQ(cursors[1].peek()->first.as_internal_str(), "b");
}

TEST_F(MergedTreeTest, PathValueOfTheRootReadsNothing) {
  const TreeId t1 = fixture_.tree({{"a", fixture_.file("1")}});
  const TreeId t2 = fixture_.tree({{"a", fixture_.file("2")}});
  auto root = merged(ids({t1, t2, t1})).path_value(RepoPath::root());
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, MergedTreeValue::from_vec({TreeValue::tree(t1), TreeValue::tree(t2), TreeValue::tree(t1)}));
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(MergedTreeTest, PathValue) {
  const TreeValue f1 = fixture_.file("1");
  const TreeValue f2 = fixture_.file("2");
  const TreeValue f0 = fixture_.file("0");
  const TreeValue link = fixture_.symlink("target");
  const TreeId d0_tree = fixture_.tree({{"d/f", f0}, {"a", f0}});
  const TreeId d1_tree = fixture_.tree({{"d/f", f1}, {"a", f0}});
  struct Case {
    const char* what;
    std::vector<TreeId> trees;
    const char* path;
    MergedTreeValue expected;
  };
  // "through a conflict with a symlink": level a is {tree, tree, symlink}, a symlink term stops
  // the descent, so a/b is absent. "directory replaced by a file": the two equal d trees cancel, d
  // resolves to the file f2, and d/f is absent. "conflicted level, name resolves": the d trees
  // differ, but f is {f1, f0, f1}, which settles on f1.
  const std::vector<Case> cases = {
      {"resolved tree", {d1_tree}, "a", MergedTreeValue::resolved(f0)},
      {"resolved tree, missing name", {d1_tree}, "b", MergedTreeValue::resolved(std::nullopt)},
      {"through a file", {d1_tree, d1_tree, d1_tree}, "a/b", MergedTreeValue::resolved(std::nullopt)},
      {"through a conflict with a symlink",
       {fixture_.tree({{"a/b", f1}}), fixture_.tree({{"a/b", f0}}), fixture_.tree({{"a", link}})},
       "a/b",
       MergedTreeValue::resolved(std::nullopt)},
      {"level resolved to one side", {d1_tree, d0_tree, d0_tree}, "d/f", MergedTreeValue::resolved(f1)},
      {"directory added on both sides",
       {fixture_.tree({{"d/f", f1}}), fixture_.tree({}), fixture_.tree({{"d/f", f2}})},
       "d/f",
       MergedTreeValue::from_vec({f1, std::nullopt, f2})},
      {"directory replaced by a file",
       {d0_tree, d0_tree, fixture_.tree({{"d", f2}, {"a", f0}})},
       "d/f",
       MergedTreeValue::resolved(std::nullopt)},
      {"conflicted level, name resolves",
       {fixture_.tree({{"d/f", f1}, {"d/g", f1}}), fixture_.tree({{"d/f", f0}}), fixture_.tree({{"d/f", f1}})},
       "d/f",
       MergedTreeValue::resolved(f1)},
  };
  for (const Case& c : cases) {
    MergedTree tree = merged(Merge<TreeId>::from_vec(c.trees));
    auto v = tree.path_value(path(c.path));
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(*v, c.expected) << c.what;
  }
}

TEST_F(MergedTreeTest, PathValueFollowsOneTreeOnceALevelResolves) {
  const TreeId d0_tree = fixture_.tree({{"d/e/f", fixture_.file("0")}});
  const TreeId d1_tree = fixture_.tree({{"d/e/f", fixture_.file("1")}});
  fixture_.take_log();
  ASSERT_TRUE(merged(ids({d1_tree, d0_tree, d0_tree})).path_value(path("d/e/f")));
  // Three root terms share two ids and give two root reads; after that d resolves to the first
  // tree's d, so d and d/e are each read once.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree ", "read_tree d", "read_tree d/e"}));
}

TEST_F(MergedTreeTest, PathValueOfAMissingTreeFails) {
  // An id the store does not hold.
  const TreeId missing(std::vector<uint8_t>(64, 0xab));
  MergedTree tree = merged(Merge<TreeId>::resolved(missing));
  auto v = tree.path_value(path("a"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, backend::BackendError::Kind::kObjectNotFound);
  // The root path reads nothing, so it succeeds even with a missing tree.
  EXPECT_TRUE(tree.path_value(RepoPath::root()));
}

TEST_F(MergedTreeTest, LabelsByTerm) {
  const TreeId t = empty();
  const TreeId u = fixture_.tree({{"a", fixture_.file("a")}});
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(merged(Merge<TreeId>::resolved(t)).labels_by_term("x").to_vec(), Views{"x"});
  // Without labels each term gets an empty string, and the argument is not used.
  EXPECT_EQ(merged(ids({t, u, t})).labels_by_term("x").to_vec(), (Views{"", "", ""}));
  EXPECT_EQ(merged(ids({t, u, t}), *ConflictLabels::from_vec({"l0", "l1", "l2"})).labels_by_term("x").to_vec(),
            (Views{"l0", "l1", "l2"}));
}

TEST_F(MergedTreeTest, NewChecksLabelSides) {
  const TreeId t = empty();
  EXPECT_EQ(merged(ids({t, t, t, t, t})).tree_ids().size(), 5u);
  EXPECT_EQ(merged(ids({t, t, t})).labels(), ConflictLabels());
  // Three labels against five tree ids end the process.
  EXPECT_DEATH(merged(ids({t, t, t, t, t}), *ConflictLabels::from_vec({"a", "b", "c"})), "assertion failed");
  // Labels on a resolved tree end the process with an assertion message.
  EXPECT_DEATH(
      MergedTree(fixture_.store(), Merge<TreeId>::resolved(t), *ConflictLabels::from_vec({"a", "b", "c"}))
          .labels_by_term("x"),
      "assertion failed");
}

TEST_F(MergedTreeTest, CopiesShareTheStore) {
  MergedTree tree = merged(Merge<TreeId>::resolved(empty()));
  MergedTree copy = tree;
  EXPECT_EQ(copy.store_ptr(), tree.store_ptr());
  // into_tree_ids moves the ids out of the copy, which leaves the original's ids intact.
  EXPECT_EQ(std::move(copy).into_tree_ids(), tree.tree_ids());
}

class MergeNoResolveTest : public MergedTreeTest {
 protected:
  // Three distinct trees, each holding one file.
  MergeNoResolveTest()
      : x_(fixture_.tree({{"x", fixture_.file("x")}})),
        y_(fixture_.tree({{"y", fixture_.file("y")}})),
        z_(fixture_.tree({{"z", fixture_.file("z")}})) {}
  LabeledTree resolved(const TreeId& id, std::string label) {
    return {merged(Merge<TreeId>::resolved(id)), std::move(label)};
  }
  // Labels in term order, read through as_merge.
  static Strings labels_of(const MergedTree& tree) { return tree.labels().as_merge().to_vec(); }

  TreeId x_, y_, z_;
};

TEST_F(MergeNoResolveTest, ResolvedTrees) {
  auto labelled = MergedTree::merge_no_resolve(
      Merge<LabeledTree>::from_vec({resolved(x_, "p"), resolved(y_, "q"), resolved(z_, "r")}));
  EXPECT_EQ(labelled.tree_ids(), ids({x_, y_, z_}));
  EXPECT_EQ(labels_of(labelled), (Strings{"p", "q", "r"}));

  // Labels that are all empty strings leave the result with no labels.
  auto unlabelled = MergedTree::merge_no_resolve(
      Merge<LabeledTree>::from_vec({resolved(x_, ""), resolved(y_, ""), resolved(z_, "")}));
  EXPECT_EQ(unlabelled.tree_ids(), ids({x_, y_, z_}));
  EXPECT_FALSE(unlabelled.labels().has_labels());

  // The repeated y pair cancels and leaves x, and the resolved result drops its labels.
  auto cancelled = MergedTree::merge_no_resolve(
      Merge<LabeledTree>::from_vec({resolved(x_, "p"), resolved(y_, "q"), resolved(y_, "r")}));
  EXPECT_EQ(cancelled.tree_ids(), Merge<TreeId>::resolved(x_));
  EXPECT_FALSE(cancelled.labels().has_labels());

  // A single resolved input keeps its id but loses its label.
  auto one = MergedTree::merge_no_resolve(Merge<LabeledTree>::resolved(resolved(x_, "t")));
  EXPECT_EQ(one.tree_ids(), Merge<TreeId>::resolved(x_));
  EXPECT_FALSE(one.labels().has_labels());
}

TEST_F(MergeNoResolveTest, ConflictedTermsAreFlattened) {
  const TreeId a = fixture_.tree({{"a", fixture_.file("a")}});
  const TreeId b = fixture_.tree({{"b", fixture_.file("b")}});
  LabeledTree removed{merged(ids({x_, y_, z_}), *ConflictLabels::from_vec({"r0", "r1", "r2"})), "r"};
  // The conflicted input sits in a remove position, so its terms and labels enter reversed as z,
  // y, x and r2, r1, r0, and its own label "r" is not used.
  auto flat = MergedTree::merge_no_resolve(Merge<LabeledTree>::from_vec({resolved(a, "a"), removed, resolved(b, "b")}));
  EXPECT_EQ(flat.tree_ids(), ids({a, z_, y_, x_, b}));
  EXPECT_EQ(labels_of(flat), (Strings{"a", "r2", "r1", "r0", "b"}));

  LabeledTree first{merged(ids({x_, y_, z_})), "ignored"};
  // In an add position the conflicted input keeps its order; having no labels, it contributes
  // empty strings, and "ignored" is not used.
  auto partly = MergedTree::merge_no_resolve(Merge<LabeledTree>::from_vec({first, resolved(a, "q"), resolved(b, "r")}));
  EXPECT_EQ(partly.tree_ids(), ids({x_, y_, z_, a, b}));
  EXPECT_EQ(labels_of(partly), (Strings{"", "", "", "q", "r"}));

  // x added, x removed: the labels of the cancelled pair go with it.
  LabeledTree left{merged(ids({z_, y_, x_}), *ConflictLabels::from_vec({"l0", "l1", "l2"})), "left"};
  // The flattened ids are {z, y, x, x, a}: the add x cancels the base x, which leaves {z, y, a}.
  auto simplified = MergedTree::merge_no_resolve(Merge<LabeledTree>::from_vec({left, resolved(x_, "base"), resolved(a, "right")}));
  EXPECT_EQ(simplified.tree_ids(), ids({z_, y_, a}));
  EXPECT_EQ(labels_of(simplified), (Strings{"l0", "l1", "right"}));
}

}  // namespace
}  // namespace vz_lib::merged_tree
