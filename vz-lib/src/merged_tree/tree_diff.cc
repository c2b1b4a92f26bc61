/*
 * Walks pairs of merged trees to produce their differences. Entry iterators step cursors over the
 * terms of one merged tree and yield, name by name, the values those terms hold;
 * MergedTreeEntryDiff merge-joins two such streams by name. TreeDiffIterator keeps a stack of
 * directories, expands any path that is a tree on either side into its changed children filtered
 * by a matcher, and yields each entry before its children. Two stream wrappers then either drop
 * tree values or reorder file-versus-directory changes, so a file replacing a directory comes
 * after the entries below that directory.
 */
#include "vz_lib/tree_diff.h"

#include "util/invariant.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/store.h"

namespace vz_lib::tree_diff {
namespace {

using backend::BackendResult;
using backend::TreeValue;
using merged_tree::EntryCursor;
using merged_tree::MergedTrees;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using repo_path::RepoPathComponent;

std::vector<EntryCursor> cursors_of(const MergedTrees& trees) {
  std::vector<EntryCursor> cursors;
  cursors.reserve(trees.size());
  for (const tree::Tree& t : trees) cursors.emplace_back(t.data());
  return cursors;
}

// The smallest next name among the cursors, or none when all are done.
std::optional<RepoPathComponent> smallest_next_name(const std::vector<EntryCursor>& cursors) {
  std::optional<RepoPathComponent> smallest;
  for (const EntryCursor& cursor : cursors) {
    const backend::Tree::Entry* entry = cursor.peek();
    // An exhausted cursor peeks null and is ignored; if all are exhausted the result stays empty.
    if (entry != nullptr && (!smallest || entry->first.as_ref() < *smallest)) smallest = entry->first.as_ref();
  }
  return smallest;
}

MergedTreeValue copied(const merge::Merge<const TreeValue*>& value) {
  // A null term, meaning the name is absent from that tree, becomes nullopt; other terms are
  // copied.
  return value.map([](const TreeValue* term) { return term ? std::optional(*term) : std::nullopt; });
}

bool admitted_below(const matchers::Matcher& matcher, RepoPath dir) {
  // Any visit result except kNothingBelow lets the walk enter dir.
  return matcher.visit(dir).kind != matchers::Visit::Kind::kNothingBelow;
}

}  // namespace

bool is_file_like(const MergedTreeValue& value) { return value.is_present() && !backend::is_tree_merge(value); }

TreeEntriesIterator::TreeEntriesIterator(const MergedTrees& trees)
    : cursors_(cursors_of(trees)), rule_(trees.first().store().merge_options().same_change) {}

std::optional<TreeEntry> TreeEntriesIterator::next() {
  // A single tree needs no merging: its entry is returned as a resolved value, and the cursor is
  // advanced here.
  if (cursors_.size() == 1) {
    const backend::Tree::Entry* entry = cursors_[0].peek();
    if (entry == nullptr) return std::nullopt;
    cursors_[0].advance();
    return TreeEntry{entry->first.as_ref(), merge::Merge<const TreeValue*>::resolved(&entry->second)};
  }
  const auto name = smallest_next_name(cursors_);
  if (!name) return std::nullopt;
  auto values = merged_tree::gather_entry_values(cursors_, *name);
  // Terms that resolve trivially under the store's same_change rule are reported as one resolved
  // value; otherwise every term's value is kept.
  if (const auto* resolved = values.resolve_trivial(rule_)) {
    return TreeEntry{*name, merge::Merge<const TreeValue*>::resolved(*resolved)};
  }
  return TreeEntry{*name, std::move(values)};
}

MergedTreeEntriesIterator::MergedTreeEntriesIterator(const MergedTrees& trees) : cursors_(cursors_of(trees)) {}

std::optional<TreeEntry> MergedTreeEntriesIterator::next() {
  const auto name = smallest_next_name(cursors_);
  if (!name) return std::nullopt;
  // Unlike TreeEntriesIterator, this applies no trivial resolution, so every term's value is
  // reported even when they agree.
  return TreeEntry{*name, merged_tree::gather_entry_values(cursors_, *name)};
}

MergedTreeEntryDiff::MergedTreeEntryDiff(const MergedTrees& before, const MergedTrees& after)
    : before_(before), after_(after), next_before_(before_.next()), next_after_(after_.next()) {}

std::optional<TreeEntryDiff> MergedTreeEntryDiff::next() {
  // A side that lacks the name is represented as a resolved null pointer.
  const auto absent = [] { return merge::Merge<const TreeValue*>::resolved(nullptr); };
  if (!next_before_ && !next_after_) return std::nullopt;
  // Merge-join by name. With before names a, c and after names b, c, the calls yield a (before
  // only), then b (after only), then c with both sides; each call advances the lookahead of each
  // side it used.
  if (next_before_ && (!next_after_ || next_before_->name < next_after_->name)) {
    TreeEntryDiff out{next_before_->name, std::move(next_before_->value), absent()};
    next_before_ = before_.next();
    return out;
  }
  if (!next_before_ || next_after_->name < next_before_->name) {
    TreeEntryDiff out{next_after_->name, absent(), std::move(next_after_->value)};
    next_after_ = after_.next();
    return out;
  }
  TreeEntryDiff out{next_before_->name, std::move(next_before_->value), std::move(next_after_->value)};
  next_before_ = before_.next();
  next_after_ = after_.next();
  return out;
}

TreeDiffIterator::TreeDiffIterator(std::shared_ptr<const store::Store> store, MergedTreeValue before_root,
                                   MergedTreeValue after_root, const matchers::Matcher& matcher)
    : store_(std::move(store)), matcher_(matcher) {
  // Equal roots, or a matcher that rules out everything, leave the stack empty, so next() yields
  // nothing.
  if (before_root == after_root || !admitted_below(matcher_, RepoPath::root())) return;
  std::vector<Item> root;
  root.emplace_back(RepoPathBuf::root(), MergedTreeValueDiff{std::move(before_root), std::move(after_root)});
  stack_.push_back(TreeDiffDir{std::move(root)});
}

BackendResult<MergedTrees> TreeDiffIterator::trees(const std::shared_ptr<const store::Store>& store, RepoPath dir,
                                                   const MergedTreeValue& value) {
  auto trees = merged_tree::to_tree_merge(store, dir, value);
  if (!trees) return std::unexpected(std::move(trees.error()));
  // A side that is not a tree (absent or a file) reads as an empty tree, so when a directory
  // replaces a file, every child of the directory appears as added.
  if (!*trees) return MergedTrees::resolved(tree::Tree::empty(store, dir.to_owned()));
  return std::move(**trees);
}

std::vector<TreeDiffIterator::Item> TreeDiffIterator::children(RepoPath dir, const MergedTrees& before,
                                                               const MergedTrees& after) const {
  std::vector<Item> items;
  auto entries = merged_tree_entry_diff(before, after);
  while (auto entry = entries.next()) {
    // Entries whose before and after values are equal are skipped without descending.
    if (entry->before == entry->after) continue;
    RepoPathBuf path = dir.join(entry->name);
    const MergedTreeValue before_value = copied(entry->before);
    const MergedTreeValue after_value = copied(entry->after);
    const bool before_tree = backend::is_tree_merge(before_value);
    const bool after_tree = backend::is_tree_merge(after_value);
    // A tree side is kept when the matcher admits something below the path. A file side is kept
    // when the path itself matches, unless both sides are trees. For file a replaced by directory
    // a with a matcher for a/x only, the file side becomes absent and the item is absent to
    // directory.
    const bool tree_ok = (before_tree || after_tree) && admitted_below(matcher_, path);
    const bool file_ok = !(before_tree && after_tree) && matcher_.matches(path);
    const bool keep_before = before_tree ? tree_ok : file_ok;
    const bool keep_after = after_tree ? tree_ok : file_ok;
    // Dropped when no kept side is present.
    if (!(keep_before && before_value.is_present()) && !(keep_after && after_value.is_present())) continue;
    const auto kept = [](bool keep, const MergedTreeValue& v) {
      return keep ? v : MergedTreeValue::resolved(std::nullopt);
    };
    items.emplace_back(std::move(path), MergedTreeValueDiff{kept(keep_before, before_value),
                                                            kept(keep_after, after_value)});
  }
  return items;
}

std::optional<TreeDiffEntry> TreeDiffIterator::next() {
  while (!stack_.empty()) {
    std::vector<Item>& top = stack_.back().items;
    if (top.empty()) {
      stack_.pop_back();
      continue;
    }
    // Items are stored reversed, so popping from the back visits names in ascending order.
    Item item = std::move(top.back());
    top.pop_back();
    auto& [path, diff] = item;
    // The children are pushed before this item is returned, so the item comes out first and its
    // children on later calls.
    if (backend::is_tree_merge(diff.before) || backend::is_tree_merge(diff.after)) {
      auto before_trees = trees(store_, path, diff.before);
      auto after_trees = trees(store_, path, diff.after);
      // A read failure is reported as an entry for this path, and its children are never pushed;
      // siblings follow on later calls.
      if (!before_trees) return TreeDiffEntry{std::move(path), std::unexpected(std::move(before_trees.error()))};
      if (!after_trees) return TreeDiffEntry{std::move(path), std::unexpected(std::move(after_trees.error()))};
      std::vector<Item> below = children(path, *before_trees, *after_trees);
      std::reverse(below.begin(), below.end());
      stack_.push_back(TreeDiffDir{std::move(below)});
    }
    // An entry with only trees or absence on its sides is yielded only if the matcher matches its
    // path, though it was still expanded above.
    if (is_file_like(diff.before) || is_file_like(diff.after) || matcher_.matches(path)) {
      return TreeDiffEntry{std::move(path), std::move(diff)};
    }
  }
  return std::nullopt;
}

namespace {

class WithoutTrees final : public TreeDiffStream {
 public:
  explicit WithoutTrees(std::unique_ptr<TreeDiffStream> inner) : inner_(std::move(inner)) {}

  std::optional<TreeDiffEntry> next() override {
    while (auto item = inner_->next()) {
      // Errors pass through unchanged.
      if (!item->values) return item;
      MergedTreeValueDiff& diff = *item->values;
      if (backend::is_tree_merge(diff.before)) diff.before = MergedTreeValue::resolved(std::nullopt);
      if (backend::is_tree_merge(diff.after)) diff.after = MergedTreeValue::resolved(std::nullopt);
      // An entry that had a tree on both sides, or a tree against absence, is dropped.
      if (diff.before.is_present() || diff.after.is_present()) return item;
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<TreeDiffStream> inner_;
};

bool is_tree_or_absent(const MergedTreeValue& value) { return !value.is_present() || backend::is_tree_merge(value); }

// Whether `path` is `dir` or lies below it.
bool is_at_or_below(RepoPath path, RepoPath dir) {
  const std::string_view p = path.as_internal_file_string();
  const std::string_view d = dir.as_internal_file_string();
  // The '/' check puts "a/b" below "a" but not "ab".
  return p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/');
}

}  // namespace

std::unique_ptr<TreeDiffStream> stream_without_trees(std::unique_ptr<TreeDiffStream> inner) {
  return std::make_unique<WithoutTrees>(std::move(inner));
}

std::optional<TreeDiffEntry> DiffStreamForFileSystem::next() {
  while (true) {
    // An item deferred by the previous call is handled before the inner stream is read again.
    std::optional<TreeDiffEntry> item = std::move(deferred_item_);
    deferred_item_.reset();
    if (!item) item = inner_->next();
    // When the inner stream ends, a file still held is returned last.
    if (!item) return std::exchange(held_file_, std::nullopt);
    // Changes that involve only directories or absence carry nothing for a file system and are
    // skipped.
    if (item->values && is_tree_or_absent(item->values->before) && is_tree_or_absent(item->values->after)) continue;
    // A held file is released once an item outside its path arrives, and that item is kept for the
    // next call. A file held at the root is released only at the end.
    if (held_file_ && !held_file_->path.is_root() && !is_at_or_below(item->path, held_file_->path)) {
      deferred_item_ = std::move(item);
      return std::exchange(held_file_, std::nullopt);
    }
    if (!item->values) return item;
    MergedTreeValueDiff& diff = *item->values;
    // When a file replaces a directory, the file's addition is held as absent to file until the
    // entries below the directory have passed. Only one file can be held at a time.
    if (backend::is_tree_merge(diff.before)) {
      if (!diff.after.is_present()) invariant_failed("assertion failed: diff.after.is_present()");
      if (held_file_) invariant_failed("assertion failed: self.held_file.is_none()");
      held_file_ = TreeDiffEntry{std::move(item->path),
                                 MergedTreeValueDiff{MergedTreeValue::resolved(std::nullopt), std::move(diff.after)}};
      continue;
    }
    // When a directory replaces a file, the file's removal is yielded now with an absent after
    // side; the directory's contents arrive as their own entries.
    if (backend::is_tree_merge(diff.after)) {
      if (!diff.before.is_present()) invariant_failed("assertion failed: diff.before.is_present()");
      diff.after = MergedTreeValue::resolved(std::nullopt);
    }
    return item;
  }
}

}  // namespace vz_lib::tree_diff

namespace vz_lib::merged_tree {

std::unique_ptr<tree_diff::TreeDiffStream> MergedTree::diff_stream_internal(const MergedTree& other,
                                                                            const matchers::Matcher& matcher) const {
  // Both trees must be bound to the same store object, compared by pointer.
  if (store_ != other.store_) invariant_failed("assertion failed: both trees are bound to one store instance");
  // Both object stores read one object at a time (a concurrency of 1), so
  // the synchronous walk is the one that runs.
  return std::make_unique<tree_diff::TreeDiffIterator>(store_, to_merged_tree_value(), other.to_merged_tree_value(),
                                                       matcher);
}

}  // namespace vz_lib::merged_tree
