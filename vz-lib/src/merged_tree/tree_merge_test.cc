/*
 * Tests `merge_trees`, `MergedTree::resolve` and `MergedTree::merge` over a native test store that
 * logs each tree and file read and each tree write. Terms are given as left, base, right, so a
 * three-term result is one tree per term. The log checks show which directories a merge opens,
 * that one-sided changes are taken without opening them, and the order parked work starts in.
 * Other tests check emptied directories, file clashes, file-against-directory conflicts, error
 * kinds, conflict labels, and agreement with `git merge-tree`.
 */
#include "vz_lib/tree_merge.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "testing/git_test_repo.h"
#include "testing/tree_fixture.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/tree_diff.h"

namespace vz_lib::tree_merge {
namespace {

using backend::BackendError;
using backend::MergedTreeValue;
using backend::TreeId;
using backend::TreeValue;
using conflict_labels::ConflictLabels;
using merge::Merge;
using merged_tree::LabeledTree;
using merged_tree::MergedTree;
using repo_path::RepoPath;
using testing::NativeTestStore;
using Strings = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, TreeValue>>;

// Dereferences the parse result unchecked, so callers pass only well-formed literals.
RepoPath tree_path(std::string_view text) { return *RepoPath::from_internal_string(text); }

// `count` copies of `line`.
Strings times(int count, const std::string& line) { return Strings(static_cast<size_t>(count), line); }
// Joins the parts in order; used to build expected logs out of runs from `times`.
Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class TreeMergeTest : public ::testing::Test {
 protected:
  Merge<TreeId> merge(std::initializer_list<TreeId> ids) {
    // A failed merge fails the test with its message and hands back a resolved default id, so the
    // test body can still run.
    auto merged = merge_trees(fixture_.store(), Merge<TreeId>::from_vec(ids));
    EXPECT_TRUE(merged) << (merged ? "" : merged.error().message());
    return merged ? std::move(*merged) : Merge<TreeId>::resolved(TreeId());
  }
  MergedTreeValue value_at(const Merge<TreeId>& ids, std::string_view p) {
    // The value at `p` in the merged trees; the result is dereferenced, so the path must read
    // without error.
    return *MergedTree(fixture_.store(), ids, {}).path_value(tree_path(p));
  }
  const TreeId& empty() const { return fixture_.store()->empty_tree_id(); }

  NativeTestStore fixture_;
};

TEST_F(TreeMergeTest, ResolvedInputReadsNothing) {
  const TreeId t = fixture_.tree({{"a", fixture_.file("a")}});
  // A resolved input is returned as it is.
  EXPECT_EQ(merge({t}), Merge<TreeId>::resolved(t));
  // Nothing is read or written for a resolved input.
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(TreeMergeTest, OneTreeThreeTimes) {
  const TreeId t = fixture_.tree({{"a", fixture_.file("a")}, {"d/b", fixture_.file("b")}});
  EXPECT_EQ(merge({t, t, t}), Merge<TreeId>::resolved(t));
  // Every root entry is the same in all three terms and settles at once, so only the root is read
  // and written and "d" is never opened.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "write_tree "}));
}

TEST_F(TreeMergeTest, EmptyTrees) {
  EXPECT_EQ(merge({empty(), empty(), empty()}), Merge<TreeId>::resolved(empty()));
}

TEST_F(TreeMergeTest, OneSidedChangesAreTakenWithoutReading) {
  const TreeValue f = fixture_.file("f");
  const TreeId base = fixture_.tree({{"keep/x", f}});
  const TreeId left = fixture_.tree({{"keep/x", f}, {"new/y", f}});
  const TreeId right = fixture_.tree({{"keep/x", fixture_.file("g")}});
  fixture_.take_log();
  const auto merged = merge({left, base, right});
  ASSERT_TRUE(merged.is_resolved());
  // The root is read once per term; "keep" changes only on the right and "new" exists only on the
  // left, so both settle at the root unread.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree ", "read_tree ", "write_tree "}));
  EXPECT_EQ(value_at(merged, "new/y"), MergedTreeValue::resolved(f));
  EXPECT_EQ(value_at(merged, "keep/x"), MergedTreeValue::resolved(fixture_.file("g")));
}

TEST_F(TreeMergeTest, DirectoryAddedOnBothSides) {
  const TreeValue x = fixture_.file("x\n");
  const TreeValue y = fixture_.file("y\n");
  const TreeId base = fixture_.tree({});
  const TreeId left = fixture_.tree({{"d/x", x}, {"d/same", x}});
  const TreeId right = fixture_.tree({{"d/y", y}, {"d/same", x}});
  fixture_.take_log();
  const auto merged = merge({left, base, right});
  ASSERT_TRUE(merged.is_resolved());
  // "d" is absent in base and differs between the sides, so it is read twice, from left and right;
  // inside it "x", "y" and "same" all settle, then "d" and the root are written.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree ", "read_tree ", "read_tree d", "read_tree d",
                                          "write_tree d", "write_tree "}));
  // Equal to a tree built directly from the expected entries, since equal contents give an equal
  // id.
  EXPECT_EQ(merged, Merge<TreeId>::resolved(fixture_.tree({{"d/x", x}, {"d/y", y}, {"d/same", x}})));
}

TEST_F(TreeMergeTest, EmptiedDirectoryDisappears) {
  const TreeValue f = fixture_.file("f");
  const TreeValue g = fixture_.file("g");
  // Left deletes d/f, right deletes d/g: d ends empty and goes; the root
  // ends empty too.
  const TreeId base = fixture_.tree({{"d/f", f}, {"d/g", g}});
  const TreeId left = fixture_.tree({{"d/g", g}});
  const TreeId right = fixture_.tree({{"d/f", f}});
  // "d" is written as the empty tree, which the merger turns into an absent entry, so the root is
  // empty too.
  EXPECT_EQ(merge({left, base, right}), Merge<TreeId>::resolved(empty()));
  const TreeId kept_base = fixture_.tree({{"d/f", f}, {"d/g", g}, {"k", f}});
  const TreeId kept_left = fixture_.tree({{"d/g", g}, {"k", f}});
  const TreeId kept_right = fixture_.tree({{"d/f", f}, {"k", f}});
  // With "k" kept, only "d" goes and the root holds "k" alone.
  EXPECT_EQ(merge({kept_left, kept_base, kept_right}), Merge<TreeId>::resolved(fixture_.tree({{"k", f}})));
}

TEST_F(TreeMergeTest, FileConflicts) {
  const TreeValue base_file = fixture_.file("a\nb\nc\n");
  const TreeValue left_file = fixture_.file("A\nb\nc\n");
  const TreeValue right_file = fixture_.file("a\nb\nC\n");
  const TreeValue clash = fixture_.file("a\nB\nc\n");
  const TreeId base = fixture_.tree({{"clean", base_file}, {"clash", base_file}});
  const TreeId left = fixture_.tree({{"clean", left_file}, {"clash", left_file}});
  const TreeId right = fixture_.tree({{"clean", right_file}, {"clash", clash}});
  // In "clean" the left changes the first line and the right the last; in "clash" they change the
  // first and the second, which the test expects to stay conflicted.
  const auto merged = merge({left, base, right});
  // One conflict stays, so the merge has one tree per term.
  ASSERT_EQ(merged.size(), 3u);
  const TreeValue clean = **value_at(merged, "clean").as_resolved();
  // The merged file takes both sides' edits.
  EXPECT_EQ(*file_util::read_all(**fixture_.store()->read_file(tree_path("clean"), clean.as_file()->id)), "A\nb\nC\n");
  // The clash keeps its three input values, in term order.
  EXPECT_EQ(value_at(merged, "clash"), MergedTreeValue::from_vec({left_file, base_file, clash}));
  // Each term tree holds the settled file and its own side of the clash.
  EXPECT_EQ(merged[1], fixture_.tree({{"clean", clean}, {"clash", base_file}}));
}

TEST_F(TreeMergeTest, FileAgainstDirectoryStaysConflicted) {
  const TreeValue f = fixture_.file("f");
  const TreeValue g = fixture_.file("g");
  const TreeId base = fixture_.tree({{"n", f}});
  const TreeId left = fixture_.tree({{"n", g}});
  const TreeId right = fixture_.tree({{"n/inner", f}});
  // "n" is a file on two terms and a tree on the right, so it stays conflicted as a whole.
  const auto merged = merge({left, base, right});
  ASSERT_EQ(merged.size(), 3u);
  // Each term tree holds only that term's "n", so it equals its input tree.
  EXPECT_EQ(merged[0], left);
  EXPECT_EQ(merged[1], base);
  EXPECT_EQ(merged[2], right);
}

TEST_F(TreeMergeTest, StartOrderWithConcurrencyOne) {
  // Every conflict here stays conflicted, so each file merge reads its
  // three versions and nothing more.
  std::map<std::string, Entries> sides;
  // Every side gets its own contents at each path, so nothing settles and every path is merged.
  for (const char* side : {"left", "base", "right"}) {
    for (const char* p : {"a/b", "a/c/x", "a-b", "a-c/z", "a.txt"}) {
      sides[side].emplace_back(p, fixture_.file(std::string(side) + " " + p + "\n"));
    }
  }
  const TreeId left = fixture_.tree(sides["left"]);
  const TreeId base = fixture_.tree(sides["base"]);
  const TreeId right = fixture_.tree(sides["right"]);
  fixture_.take_log();
  ASSERT_EQ(merge({left, base, right}).size(), 3u);
  // With one waiting item at a time, as the test's name has it, parked items start in key order:
  // file merges first (a/b, a-b, a.txt), then tree reads with a/c before a-c; writes start at
  // once, so a/c and then a are written as soon as their last entry reports.
  EXPECT_EQ(fixture_.take_log(),
            concat({times(3, "read_tree "), times(3, "read_tree a"), times(3, "read_file a/b"),
                    times(3, "read_file a-b"), times(3, "read_file a.txt"), times(3, "read_tree a/c"),
                    times(3, "read_file a/c/x"), times(3, "write_tree a/c"), times(3, "write_tree a"),
                    times(3, "read_tree a-c"), times(3, "read_file a-c/z"), times(3, "write_tree a-c"),
                    times(3, "write_tree ")}));
}

TEST_F(TreeMergeTest, FailuresEndTheMerge) {
  const TreeValue f = fixture_.file("f\n");
  const TreeId base = fixture_.tree({{"d/x", f}, {"e", f}});
  const TreeId left = fixture_.tree({{"d/x", fixture_.file("l\n")}, {"e", fixture_.file("le\n")}});
  const TreeId right = fixture_.tree({{"d/x", fixture_.file("r\n")}, {"e", fixture_.file("re\n")}});
  // An id of a tree the store does not hold, used as the base term.
  const TreeId missing(std::vector<uint8_t>(64, 0xab));
  auto not_found = merge_trees(fixture_.store(), Merge<TreeId>::from_vec({left, missing, right}));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind, BackendError::Kind::kObjectNotFound);

  // The hex id of the tree at "d" in a resolved tree over `root`.
  const auto d_of = [&](const TreeId& root) { return (**value_at(Merge<TreeId>::resolved(root), "d").as_resolved()).as_tree()->hex(); };
  // Reading the right side's "d" fails once the root entries are merged.
  fixture_.backend().broken.insert(d_of(right));
  auto broken_read = merge_trees(fixture_.store(), Merge<TreeId>::from_vec({left, base, right}));
  ASSERT_FALSE(broken_read);
  EXPECT_EQ(broken_read.error().kind, BackendError::Kind::kReadObject);

  // Assigning the set replaces the broken tree id, so only the base file fails to read now.
  fixture_.backend().broken = {f.as_file()->id.hex()};
  auto broken_file = merge_trees(fixture_.store(), Merge<TreeId>::from_vec({left, base, right}));
  ASSERT_FALSE(broken_file);
  // The error message names the object's hex id and its type.
  EXPECT_EQ(broken_file.error().message(), "Error when reading object " + f.as_file()->id.hex() + " of type file");
}

class ResolveTest : public TreeMergeTest {
 protected:
  MergedTree merged(std::initializer_list<TreeId> ids, ConflictLabels labels = {}) {
    return MergedTree(fixture_.store(), Merge<TreeId>::from_vec(ids), std::move(labels));
  }
};

TEST_F(ResolveTest, ResolvedTreeComesBackUnread) {
  const TreeId t = fixture_.tree({{"a", fixture_.file("a")}});
  // `resolve` on a resolved tree gives back the same ids, with no labels and no reads.
  auto resolved = merged({t}).resolve();
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->tree_ids(), Merge<TreeId>::resolved(t));
  EXPECT_FALSE(resolved->labels().has_labels());
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(ResolveTest, LabelsFollowTheTerms) {
  const auto labels = *ConflictLabels::from_vec({"left", "base", "right"});
  const TreeValue b = fixture_.file("b\n");
  const TreeValue l = fixture_.file("l\n");
  const TreeValue r = fixture_.file("r\n");
  // "x" changes only on the left and "y" is added only on the right, so the merge settles.
  auto settled = merged({fixture_.tree({{"x", l}}), fixture_.tree({{"x", b}}), fixture_.tree({{"x", b}, {"y", r}})}, labels).resolve();
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->tree_ids(), Merge<TreeId>::resolved(fixture_.tree({{"x", l}, {"y", r}})));
  // Once every conflict settles, the labels are dropped.
  EXPECT_FALSE(settled->labels().has_labels());

  const TreeId left = fixture_.tree({{"x", l}});
  const TreeId base = fixture_.tree({{"x", b}});
  const TreeId right = fixture_.tree({{"x", r}});
  auto conflicted = merged({left, base, right}, labels).resolve();
  ASSERT_TRUE(conflicted);
  EXPECT_EQ(conflicted->tree_ids(), Merge<TreeId>::from_vec({left, base, right}));
  // A result still in conflict keeps its labels.
  EXPECT_EQ(conflicted->labels(), labels);

  const TreeId missing(std::vector<uint8_t>(64, 0xab));
  auto failed = merged({missing, base, right}).resolve();
  ASSERT_FALSE(failed);
  // An unknown tree id in a term ends `resolve` with an object-not-found error.
  EXPECT_EQ(failed.error().kind, BackendError::Kind::kObjectNotFound);
}

TEST_F(ResolveTest, MergeOfLabelledTrees) {
  const TreeValue b = fixture_.file("a\nb\nc\n");
  const TreeValue l = fixture_.file("A\nb\nc\n");
  const TreeValue r = fixture_.file("a\nb\nC\n");
  const auto labelled = [&](const TreeValue& v, std::string label) {
    // Each input is one resolved tree holding "f", paired with its label.
    return LabeledTree{merged({fixture_.tree({{"f", v}})}), std::move(label)};
  };
  auto result = MergedTree::merge(Merge<LabeledTree>::from_vec({labelled(l, "l"), labelled(b, "b"), labelled(r, "r")}));
  ASSERT_TRUE(result && result->tree_ids().is_resolved());
  const TreeValue f = **value_at(result->tree_ids(), "f").as_resolved();
  // The line edits from left and right are merged in one file.
  EXPECT_EQ(*file_util::read_all(**fixture_.store()->read_file(tree_path("f"), f.as_file()->id)), "A\nb\nC\n");
}

// Three-way merges of git commits against `git merge-tree`.
class TreeMergeGitTest : public ::testing::Test {
 protected:
  // The repo uses sha1 ids, like the diff test.
  TreeMergeGitTest() : repo_("sha1") {}


  git_backend::testing::GitTestRepo repo_;
};

TEST_F(TreeMergeGitTest, ConflictsAndMergedBytesAreGits) {
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "line " + std::to_string(i) + "\n";
  repo_.write("clean.txt", lines);
  repo_.write("clash.txt", lines);
  repo_.write("modify-delete.txt", lines);
  repo_.write("dir/keep", "keep\n");
  const std::string base = repo_.commit_all();
  repo_.git({"branch", "left"});
  repo_.git({"branch", "right"});

  repo_.git({"checkout", "-q", "left"});
  std::string left_clean = lines;
  left_clean.replace(0, 6, "LEFT 0");
  repo_.write("clean.txt", left_clean);
  // Both sides add a different first line at the same spot, so "clash.txt" conflicts.
  repo_.write("clash.txt", "left\n" + lines);
  // Deleted on the left and modified on the right.
  std::filesystem::remove(repo_.repo() / "modify-delete.txt");
  repo_.write("add-add.txt", "left\n");
  repo_.write("new/only-left", "l\n");
  repo_.write("new/both", "left both\n");
  repo_.write("new/same", "same\n");
  const std::string left = repo_.commit_all();

  repo_.git({"checkout", "-q", "right"});
  repo_.write("clean.txt", lines + "right end\n");
  repo_.write("clash.txt", "right\n" + lines);
  repo_.write("modify-delete.txt", lines + "modified\n");
  repo_.write("add-add.txt", "right\n");
  repo_.write("new/only-right", "r\n");
  repo_.write("new/both", "right both\n");
  repo_.write("new/same", "same\n");
  const std::string right = repo_.commit_all();

  auto git_out = run_child(std::vector<std::string>{"git", "-C", repo_.repo().string(), "merge-tree", "--write-tree",
                                                    "--name-only", left, right},
                           "");
  ASSERT_TRUE(git_out);
  std::istringstream text(git_out->stdout_bytes);
  std::string git_tree;
  // The first line of the output is the merged tree's id.
  std::getline(text, git_tree);
  std::set<std::string> git_conflicts;
  // Conflicted paths follow, one per line, up to the first blank line.
  for (std::string line; std::getline(text, line) && !line.empty();) git_conflicts.insert(line);
  EXPECT_EQ(git_conflicts, (std::set<std::string>{"add-add.txt", "clash.txt", "modify-delete.txt", "new/both"}));

  auto store = store::Store::create(repo_.load(), signing::Signer(), MergeOptions{});
  const auto tree_of = [&](const std::string& commit, std::string label) {
    const auto id = *TreeId::try_from_hex(repo_.git({"rev-parse", commit + "^{tree}"}));
    return LabeledTree{MergedTree(store, Merge<TreeId>::resolved(id), {}), std::move(label)};
  };
  auto merged = MergedTree::merge(Merge<LabeledTree>::from_vec({tree_of(left, "left"), tree_of(base, "base"),
                                                                tree_of(right, "right")}));
  ASSERT_TRUE(merged) << merged.error().message();
  // The merge is still conflicted, so its labels stay in term order.
  EXPECT_EQ(merged->labels().as_merge().to_vec(), (Strings{"left", "base", "right"}));

  std::set<std::string> engine_conflicts;
  matchers::EverythingMatcher everything;
  const MergedTree empty(store, Merge<TreeId>::resolved(store->empty_tree_id()), {});
  // A diff from the empty tree lists every file of the merge once, with trees dropped.
  auto stream = tree_diff::stream_without_trees(empty.diff_stream_internal(*merged, everything));
  while (auto item = stream->next()) {
    ASSERT_TRUE(item->values);
    const std::string p(item->path.as_internal_file_string());
    // An after side that is not resolved marks a conflicted path.
    if (!item->values->after.is_resolved()) {
      engine_conflicts.insert(p);
      continue;
    }
    // A settled file holds the bytes git's merge gives it.
    EXPECT_EQ(item->values->after.first()->as_file()->id.hex(), repo_.git({"rev-parse", git_tree + ":" + p})) << p;
  }
  // The engine leaves conflicted the same paths git does.
  EXPECT_EQ(engine_conflicts, git_conflicts);
}

}  // namespace
}  // namespace vz_lib::tree_merge
