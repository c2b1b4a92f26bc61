#include "vcs/tree_patch_handle.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_set>

#include <git2.h>
#include <git2/sys/repository.h>

namespace ombrel_cli {

namespace {

constexpr std::string_view kAttributesFile = ".gitattributes";

enum class OnDisk { kAbsent, kPlainFile, kLink, kOther, kUnknown };

// What `path` is on disk, without following a link there.
OnDisk on_disk(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // A missing file, or a plain file where a folder of the path should be:
    // a lookup there finds nothing either.
    return errno == ENOENT || errno == ENOTDIR ? OnDisk::kAbsent : OnDisk::kUnknown;
  }
  if (S_ISREG(st.st_mode)) return OnDisk::kPlainFile;
  if (S_ISLNK(st.st_mode)) return OnDisk::kLink;
  return OnDisk::kOther;
}

// Whether the file at `path` (relative to the working tree `top`), or one
// of the folders on the way to it, could lead an attribute lookup to
// anything; `folders` collects the folders already looked at.
bool path_may_lead_anywhere(const std::string& top, std::string_view path,
                            std::unordered_set<std::string_view>& folders) {
  const OnDisk file = on_disk(top + std::string(path));
  if (file != OnDisk::kAbsent && file != OnDisk::kPlainFile) return true;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::string_view folder = path.substr(0, slash);
    if (!folders.insert(folder).second) continue;
    const std::string on_disk_folder = top + std::string(folder);
    const OnDisk kind = on_disk(on_disk_folder);
    if (kind == OnDisk::kLink || kind == OnDisk::kUnknown) return true;
    if (on_disk(on_disk_folder + "/" + std::string(kAttributesFile)) != OnDisk::kAbsent) return true;
  }
  return false;
}

}  // namespace

void RepositoryFree::operator()(git_repository* repo) const { git_repository_free(repo); }

RepositoryHandle open_tree_patch_handle(git_repository* repo) {
  git_repository* opened = nullptr;
  if (git_repository_open_ext(&opened, git_repository_path(repo),
                              GIT_REPOSITORY_OPEN_BARE | GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    return nullptr;
  }
  RepositoryHandle handle(opened);
  git_index* empty = nullptr;
  if (git_index_new(&empty) < 0) return nullptr;
  // The repository holds its own reference to the index.
  const int rc = git_repository_set_index(handle.get(), empty);
  git_index_free(empty);
  if (rc < 0) return nullptr;
  return handle;
}

bool lend_working_tree(git_repository* handle, git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  return workdir != nullptr && git_repository_set_workdir(handle, workdir, 0) == 0;
}

bool working_tree_attributes_may_apply(git_repository* repo, git_diff* diff) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return false;
  std::string top = workdir;
  if (!top.ends_with('/')) top += '/';
  // Appended rather than joined with `+`: g++ 12 inlines the `+` of two
  // strings into a copy it wrongly takes for an overlapping one.
  std::string top_attributes = top;
  top_attributes += kAttributesFile;
  if (on_disk(top_attributes) != OnDisk::kAbsent) return true;
  std::unordered_set<std::string_view> folders;
  const size_t count = git_diff_num_deltas(diff);
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    const char* old_path = delta->old_file.path;
    const char* new_path = delta->new_file.path;
    if (old_path != nullptr && path_may_lead_anywhere(top, old_path, folders)) return true;
    if (new_path != nullptr && (old_path == nullptr || std::string_view(old_path) != new_path) &&
        path_may_lead_anywhere(top, new_path, folders)) {
      return true;
    }
  }
  return false;
}

}  // namespace ombrel_cli
