// The tree merger. Its work (reading a directory's trees, merging a file
// value, writing a directory's trees) is kept as an explicit queue on the
// calling thread: an item runs when it is started and its report waits in
// `work_`, in start order, until the driver loop handles it. Reads and file
// merges start only while fewer than the store's concurrency of items wait
// there; the rest are parked and started in key order (file merges before
// tree reads, each in path order). Writes always start at once.
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "util/invariant.h"
#include "vz_lib/merged_dir.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::tree_merge {
namespace {

using backend::BackendResult;
using backend::MergedTreeValue;
using backend::TreeId;
using backend::TreeValue;
using merge::Merge;
using merged_tree::MergedTrees;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using repo_path::RepoPathComponentBuf;

// One directory whose trees have been read and which waits for some of its
// entries. A name is in at most one of the three; a name that resolved to
// absent is in none.
struct MergedTreeInput {
  std::unordered_set<RepoPathComponentBuf, repo_path::ComponentHash, repo_path::ComponentEq> pending_lookup;
  std::map<RepoPathComponentBuf, TreeValue> resolved;
  std::map<RepoPathComponentBuf, MergedTreeValue> conflicts;

  // One tree of every settled entry when nothing is conflicted; else one
  // tree per term of the conflicts, each holding every settled entry and
  // that term's value of every conflicted one.
  Merge<backend::Tree> into_backend_trees() &&;
};

Merge<backend::Tree> MergedTreeInput::into_backend_trees() && {
  if (!pending_lookup.empty()) invariant_failed("assertion failed: self.pending_lookup.is_empty()");
  const auto sorted = [](std::map<RepoPathComponentBuf, TreeValue> entries) {
    return backend::Tree::from_sorted_entries({std::make_move_iterator(entries.begin()),
                                               std::make_move_iterator(entries.end())});
  };
  if (conflicts.empty()) return Merge<backend::Tree>::resolved(sorted(std::move(resolved)));
  const size_t num_sides = conflicts.begin()->second.num_sides();
  std::vector<std::map<RepoPathComponentBuf, TreeValue>> terms(conflicts.begin()->second.size(), resolved);
  for (auto& [name, value] : conflicts) {
    if (value.num_sides() != num_sides) {
      invariant_failed(fmt::format("assertion failed: conflicts of one directory have one number of sides ({} != {})",
                                   value.num_sides(), num_sides));
    }
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i]) terms[i].emplace(name, *value[i]);
    }
  }
  std::vector<backend::Tree> trees;
  trees.reserve(terms.size());
  for (auto& entries : terms) trees.push_back(sorted(std::move(entries)));
  return Merge<backend::Tree>::from_vec(std::move(trees));
}

// What a finished work item reports.
struct TreesRead {
  RepoPathBuf dir;
  BackendResult<MergedTrees> trees;
};
struct TreesWritten {
  RepoPathBuf dir;
  BackendResult<MergedTrees> trees;
};
struct FileMerged {
  RepoPathBuf path;
  BackendResult<MergedTreeValue> value;
};
using TreeMergerWorkOutput = std::variant<TreesRead, TreesWritten, FileMerged>;
using WorkItem = std::move_only_function<TreeMergerWorkOutput()>;

// The key of a parked item: file merges before tree reads, then path order.
struct TreeMergeWorkItemKey {
  enum class Kind { kMergeFile, kReadTrees };
  Kind kind;
  RepoPathBuf path;
  friend auto operator<=>(const TreeMergeWorkItemKey&, const TreeMergeWorkItemKey&) = default;
};

BackendResult<MergedTrees> read_trees(const std::shared_ptr<const store::Store>& store, RepoPath dir,
                                      const MergedTreeValue& value) {
  auto trees = merged_tree::to_tree_merge(store, dir, value);
  if (!trees) return std::unexpected(std::move(trees.error()));
  if (!*trees) invariant_failed("Should be tree merge");
  return std::move(**trees);
}

BackendResult<MergedTrees> write_trees(const store::Store& store, const RepoPathBuf& dir,
                                       const Merge<backend::Tree>& trees) {
  return trees.try_map_joined([&](const backend::Tree& t) { return store.write_tree(dir, t); });
}

constexpr std::string_view kNotMerging = "internal error: a report for a directory that is not being merged";

class TreeMerger {
 public:
  explicit TreeMerger(std::shared_ptr<const store::Store> store) : store_(std::move(store)) {}

  // The root's values, read and merged; the written root trees.
  BackendResult<MergedTrees> merge(MergedTreeValue root) && {
    enqueue_tree_read(RepoPathBuf::root(), std::move(root));
    while (true) {
      if (work_.empty()) {
        invariant_failed("internal error: entered unreachable code: There was no work item for writing the root tree");
      }
      TreeMergerWorkOutput output = std::move(work_.front());
      work_.pop_front();
      if (auto* read = std::get_if<TreesRead>(&output)) {
        if (!read->trees) return std::unexpected(std::move(read->trees.error()));
        process_tree(std::move(read->dir), *read->trees);
      } else if (auto* written = std::get_if<TreesWritten>(&output)) {
        if (!written->trees) return std::unexpected(std::move(written->trees.error()));
        if (written->dir.is_root()) {
          if (!trees_to_resolve_.empty()) invariant_failed("assertion failed: self.trees_to_resolve.is_empty()");
          if (!work_.empty()) invariant_failed("assertion failed: self.work.is_empty()");
          if (!unstarted_work_.empty()) invariant_failed("assertion failed: self.unstarted_work.is_empty()");
          return std::move(*written->trees);
        }
        const TreeId& empty = store_->empty_tree_id();
        auto value = written->trees->map([&](const tree::Tree& t) -> std::optional<TreeValue> {
          if (t.id() == empty) return std::nullopt;
          return TreeValue::tree(t.id());
        });
        mark_completed(written->dir, std::move(value));
      } else {
        auto& merged = std::get<FileMerged>(output);
        if (!merged.value) return std::unexpected(std::move(merged.value.error()));
        mark_completed(merged.path, std::move(*merged.value));
      }
      while (work_.size() < store_->concurrency() && !unstarted_work_.empty()) {
        auto first = unstarted_work_.begin();
        WorkItem item = std::move(first->second);
        unstarted_work_.erase(first);
        start(std::move(item));
      }
    }
  }

 private:
  // Settles what trivial resolution settles in a directory whose trees were
  // read; writes it when nothing is left, else waits for its conflicts.
  void process_tree(RepoPathBuf dir, const MergedTrees& trees) {
    const merge::SameChange rule = store_->merge_options().same_change;
    std::vector<backend::Tree::Entry> resolved;
    std::vector<std::pair<RepoPathComponentBuf, MergedTreeValue>> conflicts;
    auto entries = tree_diff::all_merged_tree_entries(trees);
    while (auto entry = entries.next()) {
      if (const auto* value = entry->value.resolve_trivial(rule)) {
        if (*value != nullptr) resolved.emplace_back(entry->name.to_owned(), **value);
        continue;
      }
      conflicts.emplace_back(entry->name.to_owned(), entry->value.map([](const TreeValue* term) {
        return term ? std::optional(*term) : std::nullopt;
      }));
    }
    if (conflicts.empty()) {
      enqueue_tree_write(std::move(dir),
                         Merge<backend::Tree>::resolved(backend::Tree::from_sorted_entries(std::move(resolved))));
      return;
    }
    MergedTreeInput input;
    input.resolved = {std::make_move_iterator(resolved.begin()), std::make_move_iterator(resolved.end())};
    for (auto& [name, value] : conflicts) {
      RepoPathBuf path = dir.join(name);
      input.pending_lookup.insert(name);
      if (backend::is_tree_merge(value)) {
        enqueue_tree_read(std::move(path), std::move(value));
      } else {
        enqueue_file_merge(std::move(path), std::move(value));
      }
    }
    trees_to_resolve_.emplace(std::move(dir), std::move(input));
  }

  // Folds the new value of entry `path` into its directory, which is
  // written once its last entry has reported.
  void mark_completed(const RepoPathBuf& path, MergedTreeValue value) {
    const auto split = path.as_ref().split();
    if (!split) invariant_failed(kNotMerging);
    const auto& [dir, name] = *split;
    const auto it = trees_to_resolve_.find(dir.to_owned());
    if (it == trees_to_resolve_.end()) invariant_failed(kNotMerging);
    MergedTreeInput& input = it->second;
    const auto pending = input.pending_lookup.find(name.as_internal_str());
    if (pending == input.pending_lookup.end()) {
      invariant_failed(fmt::format("No pending lookup for {}", name.debug_string()));
    }
    input.pending_lookup.erase(pending);
    if (const auto* resolved = value.resolve_trivial(store_->merge_options().same_change)) {
      if (*resolved) input.resolved.insert_or_assign(name.to_owned(), **resolved);
    } else {
      input.conflicts.insert_or_assign(name.to_owned(), std::move(value));
    }
    if (!input.pending_lookup.empty()) return;
    RepoPathBuf dir_path = it->first;
    MergedTreeInput done = std::move(it->second);
    trees_to_resolve_.erase(it);
    enqueue_tree_write(std::move(dir_path), std::move(done).into_backend_trees());
  }

  void enqueue_tree_read(RepoPathBuf dir, MergedTreeValue value) {
    admit({TreeMergeWorkItemKey::Kind::kReadTrees, dir},
          [store = store_, dir, value = std::move(value)]() mutable -> TreeMergerWorkOutput {
            auto trees = read_trees(store, dir, value);
            return TreesRead{std::move(dir), std::move(trees)};
          });
  }

  void enqueue_file_merge(RepoPathBuf path, MergedTreeValue value) {
    admit({TreeMergeWorkItemKey::Kind::kMergeFile, path},
          [store = store_, path, value = std::move(value)]() mutable -> TreeMergerWorkOutput {
            auto merged = resolve_file_values_owned(std::move(store), path, std::move(value));
            return FileMerged{std::move(path), std::move(merged)};
          });
  }

  void enqueue_tree_write(RepoPathBuf dir, Merge<backend::Tree> trees) {
    start([store = store_, dir = std::move(dir), trees = std::move(trees)]() mutable -> TreeMergerWorkOutput {
      auto written = write_trees(*store, dir, trees);
      return TreesWritten{std::move(dir), std::move(written)};
    });
  }

  void admit(TreeMergeWorkItemKey key, WorkItem item) {
    if (work_.size() < store_->concurrency()) {
      start(std::move(item));
    } else {
      unstarted_work_.emplace(std::move(key), std::move(item));
    }
  }

  void start(WorkItem item) { work_.push_back(item()); }

  std::shared_ptr<const store::Store> store_;
  std::map<RepoPathBuf, MergedTreeInput> trees_to_resolve_;
  std::deque<TreeMergerWorkOutput> work_;
  std::map<TreeMergeWorkItemKey, WorkItem> unstarted_work_;
};

}  // namespace

BackendResult<Merge<TreeId>> merge_trees(const std::shared_ptr<const store::Store>& store,
                                         const Merge<TreeId>& tree_ids) {
  if (tree_ids.is_resolved()) return tree_ids;
  auto trees = TreeMerger(store).merge(backend::tree_ids_to_value(tree_ids));
  if (!trees) return std::unexpected(std::move(trees.error()));
  return trees->map([](const tree::Tree& t) { return t.id(); });
}

}  // namespace vz_lib::tree_merge
