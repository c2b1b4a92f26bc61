// Tree diffs and merges of the native store.
//   - No argument: a tree of 100,000 files (10 x 10 x 10 directories of 100
//     files) committed with git three times (as generated, with 300 files
//     changed deep in the tree, with every file changed) and written into a
//     native store; the diff without trees from the first tree to each of
//     the others, through a fresh store so that no cache helps, against
//     `git diff-tree -r` of the same commits (target: ratio 2).
//   - DIR: the directories DIR/base, DIR/left and DIR/right written into a
//     native store; the paths of the diff from base to left without trees
//     go to DIR/changed, the paths the merge of left, base and right leaves
//     conflicted to DIR/conflicts, one per line.
// Measured times go to standard error; standard output holds only the
// figures, one line each: "NAME ratio: X (target <= Y)".
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_bench_util.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::backend::Backend;
using vz_lib::backend::Tree;
using vz_lib::backend::TreeId;
using vz_lib::backend::TreeValue;
using vz_lib::merge::Merge;
using vz_lib::merged_tree::LabeledTree;
using vz_lib::merged_tree::MergedTree;
using vz_lib::repo_path::RepoPathBuf;
using vz_lib::repo_path::RepoPathComponentBuf;
using engine_bench::Clock;
using engine_bench::seconds_since;
using engine_bench::StringReader;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "engine-trees: {}\n", what);
  std::exit(1);
}

// Runs a shell command and returns its wall time; stops the bench when it fails.
double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
  return seconds_since(start);
}

template <typename T>
T expect(std::expected<T, vz_lib::backend::BackendError> result) {
  if (!result) fail("store error: " + result.error().message());
  return std::move(*result);
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the files, executable bits, symbolic links and subdirectories of
// `dir` (".git" left out) into the store; the tree's id. A directory
// without files gives the empty tree and is left out of its parent.
TreeId import_dir(const Backend& backend, const fs::path& dir, const RepoPathBuf& repo_dir) {
  std::vector<fs::directory_entry> entries{fs::directory_iterator(dir), fs::directory_iterator()};
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  std::vector<Tree::Entry> tree;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().native();
    if (name == ".git") continue;
    const RepoPathComponentBuf component = *RepoPathComponentBuf::from_text(name);
    const RepoPathBuf path = repo_dir.join(component);
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      tree.emplace_back(component, TreeValue::symlink(expect(backend.write_symlink(path, fs::read_symlink(entry.path()).native()))));
    } else if (fs::is_regular_file(status)) {
      const std::string content = read_whole(entry.path());
      StringReader reader(content);
      const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
      tree.emplace_back(component, TreeValue::file(expect(backend.write_file(path, reader)), executable));
    } else if (fs::is_directory(status)) {
      TreeId sub = import_dir(backend, entry.path(), path);
      if (sub != backend.empty_tree_id()) tree.emplace_back(component, TreeValue::tree(std::move(sub)));
    }
  }
  return expect(backend.write_tree(repo_dir, Tree::from_sorted_entries(std::move(tree))));
}

// A store over the native store at `path`, with empty caches.
std::shared_ptr<const vz_lib::store::Store> open_store(const fs::path& path) {
  return vz_lib::store::Store::create(vz_lib::simple_backend::SimpleBackend::load(path), vz_lib::signing::Signer(),
                                      vz_lib::tree_merge::MergeOptions{});
}

fs::path make_store_dir(const fs::path& root) {
  const fs::path store_dir = root / "store";
  for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(store_dir / d);
  return store_dir;
}

MergedTree resolved_tree(const std::shared_ptr<const vz_lib::store::Store>& store, const TreeId& id) {
  return MergedTree(store, Merge<TreeId>::resolved(id), {});
}

// The items of the diff without trees from `before` to `after`: each path
// and whether its after side is in conflict.
std::vector<std::pair<std::string, bool>> diff_paths(const MergedTree& before, const MergedTree& after) {
  vz_lib::matchers::EverythingMatcher everything;
  auto stream = vz_lib::tree_diff::stream_without_trees(before.diff_stream_internal(after, everything));
  std::vector<std::pair<std::string, bool>> out;
  while (auto item = stream->next()) {
    if (!item->values) fail(fmt::format("diff error at {}: {}", item->path.debug_string(), item->values.error().message()));
    out.emplace_back(std::string(item->path.as_internal_file_string()), !item->values->after.is_resolved());
  }
  return out;
}

void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& line : lines) out << line << '\n';
  if (!out) fail("cannot write " + path.string());
}

int run_on_dir(const fs::path& dir) {
  std::string tmpl = (fs::temp_directory_path() / "engine-trees-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  const fs::path store_dir = make_store_dir(root);
  auto store = open_store(store_dir);
  const Backend& backend = store->backend();
  (void)expect(backend.write_tree(RepoPathBuf::root(), Tree()));
  const auto import = [&](const char* name) {
    if (!fs::is_directory(dir / name)) fail(fmt::format("{} is not a directory", (dir / name).string()));
    return resolved_tree(store, import_dir(backend, dir / name, RepoPathBuf::root()));
  };
  const MergedTree base = import("base");
  const MergedTree left = import("left");
  const MergedTree right = import("right");

  std::vector<std::string> changed;
  for (auto& [path, conflicted] : diff_paths(base, left)) changed.push_back(path);
  write_lines(dir / "changed", changed);

  auto merged = MergedTree::merge(Merge<LabeledTree>::from_vec(
      {LabeledTree{left, "left"}, LabeledTree{base, "base"}, LabeledTree{right, "right"}}));
  if (!merged) fail("merge: " + merged.error().message());
  std::vector<std::string> conflicts;
  const MergedTree empty = resolved_tree(store, store->empty_tree_id());
  for (auto& [path, conflicted] : diff_paths(empty, *merged)) {
    if (conflicted) conflicts.push_back(path);
  }
  write_lines(dir / "conflicts", conflicts);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fmt::print(stderr, "{} changed paths, {} conflicted paths\n", changed.size(), conflicts.size());
  return 0;
}

constexpr int kFan = 10;
constexpr int kFilesPerDir = 100;

std::string leaf_dir(int top, int mid, int leaf) { return fmt::format("d{}/d{}/d{}", top, mid, leaf); }
std::string file_name(int f) { return fmt::format("file{:03}.txt", f); }
std::string file_content(int top, int mid, int leaf, int f, int version) {
  return fmt::format("file {} of {}\nversion {}\n", f, leaf_dir(top, mid, leaf), version);
}
// The 100 leaf directories (one per middle directory) in which a change of
// a few files touches three files.
bool changed_by_few(int top, int mid, int leaf) { return leaf == (top * 3 + mid) % kFan; }
constexpr int kFilesChangedByFew = 3;

// Writes the generated tree at `version` into the working copy and into the
// store; the new root tree id. With `few`, only the first files of the
// leaf directories chosen by changed_by_few change, and the store keeps the
// trees of every other leaf directory, as `leaves` holds them.
TreeId write_state(const Backend& backend, const fs::path& work, int version, bool few,
                   std::vector<TreeId>& leaves) {
  std::vector<Tree::Entry> tops;
  for (int top = 0; top < kFan; ++top) {
    std::vector<Tree::Entry> mids;
    for (int mid = 0; mid < kFan; ++mid) {
      std::vector<Tree::Entry> leaf_entries;
      for (int leaf = 0; leaf < kFan; ++leaf) {
        TreeId& leaf_id = leaves[static_cast<size_t>((top * kFan + mid) * kFan + leaf)];
        const std::string dir = leaf_dir(top, mid, leaf);
        if (!few || changed_by_few(top, mid, leaf)) {
          fs::create_directories(work / dir);
          const RepoPathBuf dir_path = *RepoPathBuf::from_internal_string(dir);
          std::vector<Tree::Entry> files;
          if (few) files = expect(backend.read_tree(dir_path, leaf_id)).entries();
          for (int f = 0; f < (few ? kFilesChangedByFew : kFilesPerDir); ++f) {
            const std::string content = file_content(top, mid, leaf, f, version);
            std::ofstream(work / dir / file_name(f)) << content;
            StringReader reader(content);
            TreeValue value = TreeValue::file(expect(backend.write_file(dir_path, reader)), false);
            if (few) {
              files[static_cast<size_t>(f)].second = std::move(value);
            } else {
              files.emplace_back(*RepoPathComponentBuf::from_text(file_name(f)), std::move(value));
            }
          }
          leaf_id = expect(backend.write_tree(dir_path, Tree::from_sorted_entries(std::move(files))));
        }
        leaf_entries.emplace_back(*RepoPathComponentBuf::from_text(fmt::format("d{}", leaf)), TreeValue::tree(leaf_id));
      }
      const RepoPathBuf mid_path = *RepoPathBuf::from_internal_string(fmt::format("d{}/d{}", top, mid));
      mids.emplace_back(*RepoPathComponentBuf::from_text(fmt::format("d{}", mid)),
                        TreeValue::tree(expect(backend.write_tree(mid_path, Tree::from_sorted_entries(std::move(leaf_entries))))));
    }
    const RepoPathBuf top_path = *RepoPathBuf::from_internal_string(fmt::format("d{}", top));
    tops.emplace_back(*RepoPathComponentBuf::from_text(fmt::format("d{}", top)),
                      TreeValue::tree(expect(backend.write_tree(top_path, Tree::from_sorted_entries(std::move(mids))))));
  }
  return expect(backend.write_tree(RepoPathBuf::root(), Tree::from_sorted_entries(std::move(tops))));
}

std::string git_commit(const fs::path& work, int n) {
  // No automatic garbage collection: it would pack the objects in the
  // background while the bench measures and removes its directory.
  const std::string git =
      fmt::format("git -C '{}' -c gc.auto=0 -c user.name=bench -c user.email=bench@example.com", work.string());
  timed_shell(fmt::format("{} add -A && {} commit -q -m {} && {} rev-parse HEAD > '{}/../head'", git, git, n, git,
                          work.string()));
  std::string head;
  std::ifstream(work / ".." / "head") >> head;
  return head;
}

// The best of `runs` timings of `f`.
template <typename F>
double best_of(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void compare(const char* name, const fs::path& work, const fs::path& store_dir, const TreeId& from, const TreeId& to,
             const std::string& from_commit, const std::string& to_commit) {
  size_t engine_count = 0;
  const double engine = best_of(5, [&] {
    auto store = open_store(store_dir);
    engine_count = diff_paths(resolved_tree(store, from), resolved_tree(store, to)).size();
  });
  const std::string diff_tree = fmt::format("git -C '{}' diff-tree -r {} {}", work.string(), from_commit, to_commit);
  const double git = best_of(5, [&] { timed_shell(diff_tree + " > /dev/null"); });
  timed_shell(fmt::format("{} | wc -l > '{}/../count'", diff_tree, work.string()));
  size_t git_count = 0;
  std::ifstream(work / ".." / "count") >> git_count;
  if (engine_count != git_count) fail(fmt::format("{}: {} changed paths, git has {}", name, engine_count, git_count));
  fmt::print(stderr, "{}: {} paths, engine {:.4f} s, git diff-tree {:.4f} s\n", name, engine_count, engine, git);
  fmt::print("{} ratio: {:.2f} (target <= 2)\n", name, engine / git);
}

int run_generated() {
  std::string tmpl = (fs::temp_directory_path() / "engine-trees-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  const fs::path work = root / "work";
  const fs::path store_dir = make_store_dir(root);
  auto store = open_store(store_dir);
  const Backend& backend = store->backend();
  timed_shell(fmt::format("git init -q '{}'", work.string()));

  auto start = Clock::now();
  std::vector<TreeId> leaves(kFan * kFan * kFan);
  const TreeId first = write_state(backend, work, 1, false, leaves);
  const std::string first_commit = git_commit(work, 1);
  const TreeId few = write_state(backend, work, 2, true, leaves);
  const std::string few_commit = git_commit(work, 2);
  const TreeId all = write_state(backend, work, 3, false, leaves);
  const std::string all_commit = git_commit(work, 3);
  fmt::print(stderr, "three states of {} files written and committed in {:.1f} s\n", kFan * kFan * kFan * kFilesPerDir,
             seconds_since(start));

  compare("engine-trees-diff-few", work, store_dir, first, few, first_commit, few_commit);
  compare("engine-trees-diff-all", work, store_dir, first, all, first_commit, all_commit);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) fail("usage: engine_trees_bench [DIR]");
  return argc == 2 ? run_on_dir(argv[1]) : run_generated();
}
