// Tree diffs: two merged trees of one store compared path by path under a
// matcher, as a stream of items in path order (a directory's own item before
// its contents: a, a/b, a-b, a.txt).
//
//   MergedTree::diff_stream_internal  every differing path the matcher
//                                     admits, directories included (the raw
//                                     diff, run by TreeDiffIterator)
//   stream_without_trees              the raw diff without directory sides
//   DiffStreamForFileSystem           the raw diff reordered for writing to
//                                     disk: a directory's contents leave
//                                     before a file takes its place
//
// Subtrees whose values are equal on both sides are never read. A failed
// tree read is an item of its own (the directory's path and the error);
// nothing below that directory is reported and the stream goes on.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/merge.h"
#include "vz_lib/merged_dir.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::matchers {
class Matcher;
}

namespace vz_lib::tree_diff {

using backend::MergedTreeValue;
using MergedTreeValueDiff = merge::Diff<MergedTreeValue>;

// One item: the values at `path` in the first and the second tree, or the
// error that kept the diff from looking below `path`.
struct TreeDiffEntry {
  repo_path::RepoPathBuf path;
  backend::BackendResult<MergedTreeValueDiff> values;
};

// A stream of diff items; the engine's streams are synchronous, so every
// call answers at once.
class TreeDiffStream {
 public:
  virtual ~TreeDiffStream() = default;
  // The next item, or none at the end.
  virtual std::optional<TreeDiffEntry> next() = 0;
};

// Present and not a tree merge: some term is a file, symlink or submodule.
bool is_file_like(const MergedTreeValue& value);

// One entry of a directory across its trees.
struct TreeEntry {
  repo_path::RepoPathComponent name;
  merge::Merge<const backend::TreeValue*> value;
};

// The entries of a directory's trees in name order. One tree: its entries
// as they are. Several: each name's values term by term (absent where a tree
// lacks it), resolved trivially under the store's same-change rule, else
// kept whole. Borrows the trees.
class TreeEntriesIterator {
 public:
  explicit TreeEntriesIterator(const merged_tree::MergedTrees& trees);
  std::optional<TreeEntry> next();

 private:
  std::vector<merged_tree::EntryCursor> cursors_;
  merge::SameChange rule_;
};
inline TreeEntriesIterator all_tree_entries(const merged_tree::MergedTrees& trees) {
  return TreeEntriesIterator(trees);
}

// The same without trivial resolution: each name with its values term by
// term, as gathered.
class MergedTreeEntriesIterator {
 public:
  explicit MergedTreeEntriesIterator(const merged_tree::MergedTrees& trees);
  std::optional<TreeEntry> next();

 private:
  std::vector<merged_tree::EntryCursor> cursors_;
};
inline MergedTreeEntriesIterator all_merged_tree_entries(const merged_tree::MergedTrees& trees) {
  return MergedTreeEntriesIterator(trees);
}

// One name of two directories: its value on each side, absent on the side
// that lacks it.
struct TreeEntryDiff {
  repo_path::RepoPathComponent name;
  merge::Merge<const backend::TreeValue*> before;
  merge::Merge<const backend::TreeValue*> after;
};

// all_tree_entries of both sides joined by name, in name order. Borrows the
// trees.
class MergedTreeEntryDiff {
 public:
  MergedTreeEntryDiff(const merged_tree::MergedTrees& before, const merged_tree::MergedTrees& after);
  std::optional<TreeEntryDiff> next();

 private:
  TreeEntriesIterator before_;
  TreeEntriesIterator after_;
  std::optional<TreeEntry> next_before_;
  std::optional<TreeEntry> next_after_;
};
inline MergedTreeEntryDiff merged_tree_entry_diff(const merged_tree::MergedTrees& before,
                                                  const merged_tree::MergedTrees& after) {
  return MergedTreeEntryDiff(before, after);
}

// The raw diff, walked depth first on the calling thread; reads block.
// Borrows the matcher.
class TreeDiffIterator final : public TreeDiffStream {
 public:
  TreeDiffIterator(std::shared_ptr<const store::Store> store, MergedTreeValue before_root,
                   MergedTreeValue after_root, const matchers::Matcher& matcher);

  std::optional<TreeDiffEntry> next() override;

  // The trees of one side of directory `dir`: those `value` names when it is
  // a tree merge, else the one empty tree of `dir`.
  static backend::BackendResult<merged_tree::MergedTrees> trees(const std::shared_ptr<const store::Store>& store,
                                                                repo_path::RepoPath dir,
                                                                const MergedTreeValue& value);

 private:
  using Item = std::pair<repo_path::RepoPathBuf, MergedTreeValueDiff>;
  // The items of one directory not yet handed out, the next one last.
  struct TreeDiffDir {
    std::vector<Item> items;
  };

  // The differing children of `dir` that the matcher admits, in name order.
  std::vector<Item> children(repo_path::RepoPath dir, const merged_tree::MergedTrees& before,
                             const merged_tree::MergedTrees& after) const;

  std::shared_ptr<const store::Store> store_;
  const matchers::Matcher& matcher_;
  std::vector<TreeDiffDir> stack_;
};

// `inner` with every tree-valued side made absent and the items left with
// two absent sides dropped; error items pass unchanged.
std::unique_ptr<TreeDiffStream> stream_without_trees(std::unique_ptr<TreeDiffStream> inner);

// A raw diff reordered for writing to disk: directory-only items are
// dropped; a file replaced by a directory is removed before the directory's
// contents are added; a file that replaces a directory is held back until
// the directory's contents have left.
class DiffStreamForFileSystem final : public TreeDiffStream {
 public:
  explicit DiffStreamForFileSystem(std::unique_ptr<TreeDiffStream> inner) : inner_(std::move(inner)) {}
  std::optional<TreeDiffEntry> next() override;

 private:
  std::unique_ptr<TreeDiffStream> inner_;
  std::optional<TreeDiffEntry> deferred_item_;
  std::optional<TreeDiffEntry> held_file_;
};

}  // namespace vz_lib::tree_diff
