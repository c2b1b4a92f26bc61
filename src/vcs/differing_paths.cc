#include "vcs/differing_paths.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ombrel_cli {

namespace {

struct TreeFree {
  void operator()(git_tree* tree) const { git_tree_free(tree); }
};
using OwnedTree = std::unique_ptr<git_tree, TreeFree>;

bool same_entry(const git_tree_entry* a, const git_tree_entry* b) {
  return git_tree_entry_filemode_raw(a) == git_tree_entry_filemode_raw(b) &&
         git_oid_equal(git_tree_entry_id(a), git_tree_entry_id(b));
}

bool is_folder(const git_tree_entry* entry) {
  return (git_tree_entry_filemode_raw(entry) & 0170000) == 0040000;
}

bool both_folders(const git_tree_entry* a, const git_tree_entry* b) {
  return git_tree_entry_filemode_raw(a) == GIT_FILEMODE_TREE &&
         git_tree_entry_filemode_raw(b) == GIT_FILEMODE_TREE;
}

// The order of entries in a tree: by name, a folder's name as if a "/"
// ended it. Below zero when `a` comes first, zero for the same name of the
// same kind.
int tree_order(const git_tree_entry* a, const git_tree_entry* b) {
  const char* a_name = git_tree_entry_name(a);
  const char* b_name = git_tree_entry_name(b);
  const size_t a_size = std::strlen(a_name);
  const size_t b_size = std::strlen(b_name);
  const size_t common = std::min(a_size, b_size);
  if (const int order = std::memcmp(a_name, b_name, common); order != 0) return order;
  const auto next = [common](const char* name, size_t size, const git_tree_entry* entry) {
    if (size > common) return static_cast<unsigned char>(name[common]);
    return static_cast<unsigned char>(is_folder(entry) ? '/' : '\0');
  };
  return static_cast<int>(next(a_name, a_size, a)) - static_cast<int>(next(b_name, b_size, b));
}

// Deeper than this, a walk gives up and the whole trees are diffed: each
// level is a frame of the walk's own.
constexpr size_t kDeepest = 1024;

// One walk of two trees: the paths found, and whether it still holds.
class Walk {
 public:
  explicit Walk(git_repository* repo) : repo_(repo) {}

  // Adds to paths() where the folders `from` and `to`, at `prefix` ("" at
  // the top, else the folder's path and a "/"), differ; true when an entry
  // of either was left out because it is the same on both sides. Both
  // folders are walked side by side in their order, which each must keep
  // strictly (no name twice) for its entries to be paired right.
  bool folder(const git_tree* from, const git_tree* to, const std::string& prefix) {
    const size_t first = paths_.size();
    bool spared = false;
    const size_t from_count = git_tree_entrycount(from);
    const size_t to_count = git_tree_entrycount(to);
    size_t i = 0;
    size_t j = 0;
    while (ok_ && (i < from_count || j < to_count)) {
      const git_tree_entry* old = i < from_count ? git_tree_entry_byindex(from, i) : nullptr;
      const git_tree_entry* now = j < to_count ? git_tree_entry_byindex(to, j) : nullptr;
      const int order = old == nullptr ? 1 : now == nullptr ? -1 : tree_order(old, now);
      if ((order <= 0 && !in_order(from, i, old)) || (order >= 0 && !in_order(to, j, now))) break;
      if (order != 0) {
        add(prefix, order < 0 ? old : now);
      } else if (same_entry(old, now)) {
        spared = true;
      } else if (both_folders(old, now)) {
        spared = subfolder(old, now, prefix + git_tree_entry_name(now) + "/") || spared;
      } else {
        add(prefix, now);
      }
      if (order <= 0) ++i;
      if (order >= 0) ++j;
    }
    // Nothing spared here: the folder stands for all it holds.
    if (!spared && !prefix.empty()) {
      paths_.resize(first);
      paths_.push_back(prefix);
    }
    return spared;
  }

  bool ok() const { return ok_; }
  std::vector<std::string>& paths() { return paths_; }

 private:
  // A folder goes with a "/" after its name: libgit2 walks a literal
  // pathspec in step with the paths it visits, in byte order, where a
  // folder "x" comes after a file "x.c"; as a bare "x" it was passed over
  // for "x.c" and the folder's files were left out of the diff. A name
  // that is a file on one side and a folder on the other is found twice,
  // once as each.
  void add(const std::string& prefix, const git_tree_entry* entry) {
    paths_.push_back(prefix + git_tree_entry_name(entry));
    if (is_folder(entry)) paths_.back() += '/';
  }

  // Whether `entry`, at `index` of `tree`, has a name a literal pathspec
  // can name (no "/" in it) and comes strictly after the entry before it;
  // the walk gives up when not.
  bool in_order(const git_tree* tree, size_t index, const git_tree_entry* entry) {
    ok_ = std::strchr(git_tree_entry_name(entry), '/') == nullptr &&
          (index == 0 || tree_order(git_tree_entry_byindex(tree, index - 1), entry) < 0);
    return ok_;
  }

  bool subfolder(const git_tree_entry* from, const git_tree_entry* to, const std::string& prefix) {
    if (++depth_ > kDeepest) {
      ok_ = false;
      return false;
    }
    git_tree* from_tree = nullptr;
    git_tree* to_tree = nullptr;
    if (git_tree_lookup(&from_tree, repo_, git_tree_entry_id(from)) < 0) {
      ok_ = false;
      return false;
    }
    const OwnedTree owned_from(from_tree);
    if (git_tree_lookup(&to_tree, repo_, git_tree_entry_id(to)) < 0) {
      ok_ = false;
      return false;
    }
    const OwnedTree owned_to(to_tree);
    const bool spared = folder(from_tree, to_tree, prefix);
    --depth_;
    return spared;
  }

  git_repository* repo_;
  std::vector<std::string> paths_;
  size_t depth_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<std::vector<std::string>> differing_paths(git_repository* repo, const git_tree* from,
                                                        const git_tree* to) {
  if (from == nullptr || to == nullptr) return std::nullopt;
  if (git_oid_equal(git_tree_id(from), git_tree_id(to))) return std::vector<std::string>();
  Walk walk(repo);
  const bool spared = walk.folder(from, to, "");
  if (!walk.ok() || !spared) return std::nullopt;
  std::vector<std::string>& paths = walk.paths();
  std::sort(paths.begin(), paths.end());
  return std::move(paths);
}

LiteralPathspec::LiteralPathspec(const git_diff_options& base,
                                 const std::optional<std::vector<std::string>>& paths)
    : options_(base) {
  if (!paths || paths->empty()) return;
  // libgit2 takes the list as mutable C strings and never writes to them.
  for (const std::string& path : *paths) pointers_.push_back(const_cast<char*>(path.c_str()));
  options_.pathspec = {pointers_.data(), pointers_.size()};
  options_.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
}

}  // namespace ombrel_cli
