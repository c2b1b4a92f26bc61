/*
 * Tests the diff stream between two merged trees: the raw stream with directory items, the stream
 * with trees taken out, the file-system ordering wrapper, matcher pruning, conflicted sides,
 * failed reads, and agreement with `git diff-tree`. Each stream is flattened by `items` into "path
 * before>after" strings, so an expected list reads in the order the stream yields. The fixture
 * logs every tree read, and a test calls `take_log` first to drop earlier entries, so a test can
 * check which directories a diff opened.
 */
#include "vz_lib/tree_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "testing/git_test_repo.h"
#include "testing/tree_fixture.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"

namespace vz_lib::tree_diff {
namespace {

using backend::TreeId;
using backend::TreeValue;
using merge::Merge;
using merged_tree::MergedTree;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using testing::NativeTestStore;
using Strings = std::vector<std::string>;

// A value in short: "-" absent, "file", "link", "tree", or "(t0,t1,t2)".
std::string kinds(const MergedTreeValue& value) {
  // One entry per term: a resolved value has one term, a conflict has one per side and base.
  Strings terms;
  for (const auto& term : value) {
    // A null term is an absent entry on that side and prints "-".
    if (!term) {
      terms.push_back("-");
      continue;
    }
    switch (term->kind()) {
      case TreeValue::Kind::kFile: terms.push_back("file"); break;
      case TreeValue::Kind::kSymlink: terms.push_back("link"); break;
      case TreeValue::Kind::kTree: terms.push_back("tree"); break;
      case TreeValue::Kind::kGitSubmodule: terms.push_back("submodule"); break;
    }
  }
  // A single term prints bare, so a resolved file is "file"; three terms tree, absent, file print
  // "(tree,-,file)".
  if (terms.size() == 1) return terms[0];
  std::string out = "(";
  // A comma goes before every term but the first.
  for (size_t i = 0; i < terms.size(); ++i) out += (i ? "," : "") + terms[i];
  return out + ")";
}

// "path before>after" per item, or "path error".
Strings items(TreeDiffStream& stream) {
  Strings out;
  // Drains the stream until `next` yields nothing, so each call consumes the whole stream.
  while (auto item = stream.next()) {
    // The root has an empty path, so its item prints with a leading space, as " tree>tree".
    std::string path(item->path.as_internal_file_string());
    // An item without values stands for an error at that path and prints as "path error".
    out.push_back(item->values ? path + " " + kinds(item->values->before) + ">" + kinds(item->values->after)
                               : path + " error");
  }
  return out;
}

// Selects the listed files; `visit` answers nothing below the listed
// directories and opens every other one.
class ListMatcher final : public matchers::Matcher {
 public:
  ListMatcher(std::set<std::string> files, std::set<std::string> closed_dirs)
      : files_(std::move(files)), closed_dirs_(std::move(closed_dirs)) {}
  std::string debug_string() const override { return "ListMatcher"; }
  bool matches(RepoPath path) const override {
    // Only an exact path listed in `files_` matches; a directory above it does not.
    return files_.contains(std::string(path.as_internal_file_string()));
  }
  matchers::Visit visit(RepoPath dir) const override {
    // The root is "", so a matcher closing "" prunes the whole diff.
    return closed_dirs_.contains(std::string(dir.as_internal_file_string())) ? matchers::Visit::nothing_below()
                                                                             : matchers::Visit::open();
  }

 private:
  std::set<std::string> files_;
  std::set<std::string> closed_dirs_;
};

class TreeDiffTest : public ::testing::Test {
 protected:
  MergedTree merged(std::initializer_list<TreeId> ids) {
    // One id gives a resolved tree, three give a conflict; no labels are given.
    return MergedTree(fixture_.store(), Merge<TreeId>::from_vec(ids), {});
  }
  Strings raw(const MergedTree& before, const MergedTree& after) {
    // The raw stream also reports a directory whose tree changed on both sides.
    return items(*before.diff_stream_internal(after, everything_));
  }
  Strings without_trees(const MergedTree& before, const MergedTree& after) {
    // Items whose values are trees on both sides are dropped, and a tree term in a mixed item
    // becomes absent.
    return items(*stream_without_trees(before.diff_stream_internal(after, everything_)));
  }
  Strings for_file_system(const MergedTree& before, const MergedTree& after) {
    // The wrapper is checked below to hand out the files removed under a directory before the file
    // that replaces it.
    DiffStreamForFileSystem stream(before.diff_stream_internal(after, everything_));
    return items(stream);
  }

  NativeTestStore fixture_;
  matchers::EverythingMatcher everything_;
};

TEST_F(TreeDiffTest, EqualTreesGiveNothingAndReadNothing) {
  const TreeId t = fixture_.tree({{"a/b", fixture_.file("1")}});
  // Equal ids, whether one term or three, yield no item.
  EXPECT_EQ(raw(merged({t}), merged({t})), Strings{});
  EXPECT_EQ(raw(merged({t, t, t}), merged({t, t, t})), Strings{});
  // The log stays empty: equal ids are settled without reading a tree.
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

TEST_F(TreeDiffTest, RootItemAndChangedFiles) {
  const TreeId before = fixture_.tree({{"a/b", fixture_.file("1")}, {"c", fixture_.file("c")}});
  const TreeId after = fixture_.tree({{"a/b", fixture_.file("2")}, {"c", fixture_.file("c")}, {"d", fixture_.file("d")}});
  // The root and "a" show up because their tree ids differ; "c" is equal and omitted; "d" is new,
  // so its before side is absent.
  EXPECT_EQ(raw(merged({before}), merged({after})), (Strings{" tree>tree", "a tree>tree", "a/b file>file", "d ->file"}));
  EXPECT_EQ(without_trees(merged({before}), merged({after})), (Strings{"a/b file>file", "d ->file"}));
}

TEST_F(TreeDiffTest, EqualSubtreesAreNeverRead) {
  const TreeValue same = fixture_.file("same");
  const TreeId before = fixture_.tree({{"big/x", same}, {"big/y/z", same}, {"small/f", fixture_.file("1")}});
  const TreeId after = fixture_.tree({{"big/x", same}, {"big/y/z", same}, {"small/f", fixture_.file("2")}});
  fixture_.take_log();
  EXPECT_EQ(without_trees(merged({before}), merged({after})), Strings{"small/f file>file"});
  // The root and "small" are read once per side; "big" has one id on both sides and is never
  // opened.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree ", "read_tree small", "read_tree small"}));
}

TEST_F(TreeDiffTest, FileReplacedByDirectory) {
  const TreeId before = fixture_.tree({{"a", fixture_.file("a")}});
  const TreeId after = fixture_.tree({{"a/x", fixture_.file("x")}});
  // The raw stream gives one item for "a" with a file before and a tree after, then walks into the
  // new tree.
  EXPECT_EQ(raw(merged({before}), merged({after})), (Strings{" tree>tree", "a file>tree", "a/x ->file"}));
  // Without trees the tree side of "a" becomes absent, leaving only the file's removal.
  EXPECT_EQ(without_trees(merged({before}), merged({after})), (Strings{"a file>-", "a/x ->file"}));
  EXPECT_EQ(for_file_system(merged({before}), merged({after})), (Strings{"a file>-", "a/x ->file"}));
}

TEST_F(TreeDiffTest, DirectoryReplacedByFile) {
  const TreeId before = fixture_.tree({{"a/x", fixture_.file("x")}, {"b", fixture_.file("1")}});
  const TreeId after = fixture_.tree({{"a", fixture_.file("a")}, {"b", fixture_.file("2")}});
  EXPECT_EQ(raw(merged({before}), merged({after})),
            (Strings{" tree>tree", "a tree>file", "a/x file>-", "b file>file"}));
  // Here the file side is kept, so "a ->file" comes before the files removed from the old
  // directory.
  EXPECT_EQ(without_trees(merged({before}), merged({after})), (Strings{"a ->file", "a/x file>-", "b file>file"}));
  // The file-system stream moves "a ->file" behind "a/x file>-", so the directory's contents go
  // before the file takes its place.
  EXPECT_EQ(for_file_system(merged({before}), merged({after})), (Strings{"a/x file>-", "a ->file", "b file>file"}));
  // The held file also comes out when the stream ends below its directory.
  const TreeId last = fixture_.tree({{"z/x", fixture_.file("x")}});
  const TreeId last_after = fixture_.tree({{"z", fixture_.file("z")}});
  // "z" is the last entry, so the held file can only come out when the stream ends.
  EXPECT_EQ(for_file_system(merged({last}), merged({last_after})), (Strings{"z/x file>-", "z ->file"}));
}

TEST_F(TreeDiffTest, PathOrderPutsADirectoryBeforeItsNeighbours) {
  const TreeId before = fixture_.tree({});
  const TreeId after = fixture_.tree({{"a.txt", fixture_.file("1")}, {"a-b", fixture_.file("2")}, {"a/b", fixture_.file("3")}});
  // Bytewise '-' and '.' sort before '/', yet "a/b" comes first: the directory "a" is ordered by
  // its name, and "a" sorts before "a-b" and "a.txt".
  EXPECT_EQ(without_trees(merged({before}), merged({after})), (Strings{"a/b ->file", "a-b ->file", "a.txt ->file"}));
}

TEST_F(TreeDiffTest, MatcherPrunesDirectories) {
  const TreeId before = fixture_.tree({{"d/x", fixture_.file("1")}, {"e/x", fixture_.file("1")}, {"f", fixture_.file("f")}});
  const TreeId after = fixture_.tree({{"d/x", fixture_.file("2")}, {"e", fixture_.file("e")}, {"f/x", fixture_.file("2")}});
  fixture_.take_log();
  // d: a tree on both sides, closed: no item and no read. e: a tree
  // replaced by a file, closed: only the file side survives, as matches
  // admits it. f: a file replaced by a tree, open, but f itself not
  // matched: only the tree side is kept, and that item is not handed out.
  ListMatcher matcher({"e", "f/x"}, {"d", "e"});
  // "d" is never read, "e" gives only its file side, and "f" is read only on the after side, where
  // it is a tree.
  EXPECT_EQ(items(*merged({before}).diff_stream_internal(merged({after}), matcher)),
            (Strings{"e ->file", "f/x ->file"}));
  // Two reads of the root, one per side, then one read of the after tree at "f".
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_tree ", "read_tree ", "read_tree f"}));
  ListMatcher closed_root({}, {""});
  // With the root closed no item comes out, not even the root's own.
  EXPECT_EQ(items(*merged({before}).diff_stream_internal(merged({after}), closed_root)), Strings{});
}

TEST_F(TreeDiffTest, ConflictedSideIsWalkedTermByTerm) {
  const TreeValue f0 = fixture_.file("0");
  const TreeValue f1 = fixture_.file("1");
  const TreeValue f2 = fixture_.file("2");
  // In the conflict, "same" resolves to f1 and "both" stays conflicted;
  // "gone" resolves to absent. "d" mixes a tree and a file: it is reported
  // and not walked into, and the other side's tree at d is compared with an
  // empty directory.
  const TreeId left = fixture_.tree({{"same", f1}, {"both", f1}, {"d/x", f1}});
  const TreeId base = fixture_.tree({{"same", f0}, {"both", f0}, {"gone", f0}});
  const TreeId right = fixture_.tree({{"same", f0}, {"both", f2}, {"gone", f0}, {"d", f2}});
  const TreeId resolved = fixture_.tree({{"same", f1}, {"both", f1}, {"d/y", f1}});
  EXPECT_EQ(without_trees(merged({left, base, right}), merged({resolved})),
            (Strings{"both (file,file,file)>file", "d (tree,-,file)>-", "d/y ->file"}));
  EXPECT_EQ(raw(merged({resolved}), merged({left, base, right})),
            (Strings{" tree>(tree,tree,tree)", "both file>(file,file,file)", "d tree>(tree,-,file)", "d/y file>-"}));
}

TEST_F(TreeDiffTest, FailedReadIsAnItemAtItsDirectory) {
  const TreeId before = fixture_.tree({{"a/x", fixture_.file("1")}, {"d/x", fixture_.file("1")}, {"e", fixture_.file("1")}});
  const TreeId after = fixture_.tree({{"a/x", fixture_.file("2")}, {"d/x", fixture_.file("3")}, {"e", fixture_.file("2")}});
  // The tree id of "d" on the after side, read through a resolved tree over `after`.
  const auto d_value = MergedTree(fixture_.store(), Merge<TreeId>::resolved(after), {}).path_value(*RepoPath::from_internal_string("d"));
  // Putting that tree's hex id in `broken` makes each read of it fail.
  fixture_.backend().broken.insert((*d_value).first()->as_tree()->hex());
  // The failed read becomes one error item at "d" in place of its contents, and the stream goes on
  // to "e".
  EXPECT_EQ(without_trees(merged({before}), merged({after})), (Strings{"a/x file>file", "d error", "e file>file"}));
}

// The paths a git commit changed, by git and by the engine over the git
// store, in path order.
class TreeDiffGitTest : public ::testing::Test {
 protected:
  // The test repo is made with sha1 object ids.
  TreeDiffGitTest() : repo_("sha1") {}

  Strings engine_paths(const std::string& from, const std::string& to) {
    // A store over the same git repo, so engine and git read the same objects.
    auto store = store::Store::create(repo_.load(), signing::Signer(), tree_merge::MergeOptions{});
    const auto tree_of = [&](const std::string& commit) {
      // `rev-parse <commit>^{tree}` prints the commit's root tree as hex, taken here as a resolved
      // tree.
      return MergedTree(store, Merge<TreeId>::resolved(*TreeId::try_from_hex(repo_.git({"rev-parse", commit + "^{tree}"}))), {});
    };
    matchers::EverythingMatcher everything;
    auto stream = stream_without_trees(tree_of(from).diff_stream_internal(tree_of(to), everything));
    Strings out;
    while (auto item = stream->next()) {
      // No item may be an error; a failure prints the path.
      EXPECT_TRUE(item->values) << item->path.debug_string();
      out.emplace_back(item->path.as_internal_file_string());
    }
    return out;
  }
  Strings git_paths(const std::string& from, const std::string& to) {
    // -r lists files below changed directories rather than the directories, and --no-renames keeps
    // a rename as a removal plus an addition, as the engine reports it.
    const std::string text = repo_.git({"diff-tree", "-r", "--name-only", "--no-renames", from, to});
    std::vector<RepoPathBuf> paths;
    std::istringstream lines(text);
    // Each output line is taken as an internal repo path.
    for (std::string line; std::getline(lines, line);) paths.push_back(*RepoPathBuf::from_internal_string(line));
    // Sorting by `RepoPathBuf` gives the engine's path order, so "a/b/c.txt" lands before "a-b" as
    // the expected list shows.
    std::sort(paths.begin(), paths.end());
    Strings out;
    for (const auto& p : paths) out.emplace_back(p.as_internal_file_string());
    return out;
  }

  git_backend::testing::GitTestRepo repo_;
};

TEST_F(TreeDiffGitTest, ChangedPathsAreGitsInPathOrder) {
  repo_.write("a/b/c.txt", "1\n");
  repo_.write("a/b/d.txt", "1\n");
  repo_.write("a-b", "1\n");
  repo_.write("a.txt", "1\n");
  repo_.write("dir/file", "1\n");
  repo_.write("file", "1\n");
  repo_.write("keep/deep/x", "same\n");
  repo_.write("script", "#!/bin/sh\n");
  const std::string first = repo_.commit_all();

  repo_.write("a/b/c.txt", "2\n");
  repo_.write("a/new/e.txt", "new\n");
  repo_.write("a-b", "2\n");
  // "dir" goes from a directory to a file, so both "dir" and "dir/file" change.
  std::filesystem::remove_all(repo_.repo() / "dir");
  repo_.write("dir", "now a file\n");
  std::filesystem::remove(repo_.repo() / "file");
  // "file" goes the other way, from a file to a directory.
  repo_.write("file/inside", "now a directory\n");
  std::filesystem::permissions(repo_.repo() / "script", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // A new symlink named "link" pointing at "a.txt".
  std::filesystem::create_symlink("a.txt", repo_.repo() / "link");
  const std::string second = repo_.commit_all();

  const Strings expected = git_paths(first, second);
  // "keep/deep/x" is unchanged and absent; each side of a file/directory swap is a path of its
  // own.
  EXPECT_EQ(expected, (Strings{"a/b/c.txt", "a/new/e.txt", "a-b", "dir", "dir/file", "file", "file/inside", "link",
                               "script"}));
  EXPECT_EQ(engine_paths(first, second), expected);
  // The reverse direction must match git too, with additions and removals swapped.
  EXPECT_EQ(engine_paths(second, first), git_paths(second, first));
}

}  // namespace
}  // namespace vz_lib::tree_diff
