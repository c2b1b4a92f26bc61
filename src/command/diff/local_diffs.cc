#include "command/diff/local_diffs.h"

#include <algorithm>
#include <unordered_set>

#include "command/diff/diff_refs.h"
#include "vcs/working_file.h"

namespace ombrel_cli {
namespace {

// One side of a file: its text, and whether the file is there at all.
struct FileSide {
  std::string text;
  bool exists = false;
};

FileSide side_at_ref(const VcsBackend& backend, std::string_view reference, std::string_view path) {
  if (reference.empty()) return {};
  auto content = backend.get_file_content_at_ref(reference, path);
  if (!content) return {};
  return {std::move(*content), true};
}

FileSide side_on_disk(const std::optional<std::filesystem::path>& root, std::string_view path) {
  if (!root) return {};
  auto content = read_working_file(*root, path);
  if (!content) return {};
  return {std::move(*content), true};
}

FileDiff make_file_diff(std::string path, FileSide old_side, FileSide new_side) {
  FileDiff file;
  file.path = std::move(path);
  file.is_binary = looks_binary(old_side.text, new_side.text);
  if (new_side.exists && !old_side.exists) {
    file.status = FileStatus::Added;
  } else if (old_side.exists && !new_side.exists) {
    file.status = FileStatus::Deleted;
  } else {
    file.status = FileStatus::Modified;
  }
  file.old_content = std::move(old_side.text);
  file.new_content = std::move(new_side.text);
  return file;
}

std::vector<std::string> or_empty(std::expected<std::vector<std::string>, VcsError> paths) {
  return paths ? std::move(*paths) : std::vector<std::string>();
}

// Keeps the paths equal to one of `file`'s texts, byte for byte, in order.
void keep_filtered(std::vector<std::string>& paths,
                   const std::optional<std::vector<std::string>>& file) {
  if (!file) return;
  std::erase_if(paths, [&](const std::string& p) {
    return std::find(file->begin(), file->end(), p) == file->end();
  });
}

std::vector<std::string> changed_paths(const DiffRefs& refs, const VcsBackend& backend) {
  return std::visit(
      [&](const auto& sides) -> std::vector<std::string> {
        using T = std::decay_t<decltype(sides)>;
        if constexpr (std::is_same_v<T, DiffRefs::WorkingTree>) {
          return or_empty(backend.get_working_tree_changed_files());
        } else if constexpr (std::is_same_v<T, DiffRefs::SingleCommit>) {
          return or_empty(backend.get_changed_files(sides.reference));
        } else if constexpr (std::is_same_v<T, DiffRefs::Range>) {
          return or_empty(backend.get_range_changed_files(sides.base, sides.head));
        } else {
          // Committed changes since the base, then the uncommitted ones; each
          // path once, at its first place.
          std::vector<std::string> paths =
              or_empty(backend.get_range_changed_files(sides.base, backend.working_copy_parent_ref()));
          std::unordered_set<std::string> seen(paths.begin(), paths.end());
          for (std::string& p : or_empty(backend.get_working_tree_changed_files())) {
            if (seen.insert(p).second) paths.push_back(std::move(p));
          }
          return paths;
        }
      },
      refs.sides);
}

}  // namespace

void for_each_file_diff(const DiffOptions& options, const VcsBackend& backend,
                        const std::function<void(FileDiff&&)>& visit) {
  const DiffRefs refs = DiffRefs::from_options(options, backend);
  std::vector<std::string> paths = changed_paths(refs, backend);
  keep_filtered(paths, options.file);

  if (const auto* single = std::get_if<DiffRefs::SingleCommit>(&refs.sides)) {
    // Asked once for the whole list rather than once per file.
    const std::string parent = backend.get_parent_ref_or_empty(single->reference).value_or("");
    for (std::string& path : paths) {
      FileSide old_side = side_at_ref(backend, parent, path);
      FileSide new_side = side_at_ref(backend, single->reference, path);
      visit(make_file_diff(std::move(path), std::move(old_side), std::move(new_side)));
    }
    return;
  }

  const std::optional<std::filesystem::path> root = backend.working_tree_root();
  for (std::string& path : paths) {
    FileSide old_side, new_side;
    std::visit(
        [&](const auto& sides) {
          using T = std::decay_t<decltype(sides)>;
          if constexpr (std::is_same_v<T, DiffRefs::WorkingTree>) {
            old_side = side_at_ref(backend, backend.working_copy_parent_ref(), path);
            new_side = side_on_disk(root, path);
          } else if constexpr (std::is_same_v<T, DiffRefs::Range>) {
            old_side = side_at_ref(backend, sides.base, path);
            new_side = side_at_ref(backend, sides.head, path);
          } else if constexpr (std::is_same_v<T, DiffRefs::RangeWithWorkingTree>) {
            old_side = side_at_ref(backend, sides.base, path);
            new_side = side_on_disk(root, path);
          }
        },
        refs.sides);
    visit(make_file_diff(std::move(path), std::move(old_side), std::move(new_side)));
  }
}

std::vector<FileDiff> load_file_diffs(const DiffOptions& options, const VcsBackend& backend) {
  std::vector<FileDiff> files;
  for_each_file_diff(options, backend, [&files](FileDiff&& file) { files.push_back(std::move(file)); });
  return files;
}

std::vector<FileDiff> load_single_commit_diffs(std::string_view reference,
                                               const std::optional<std::vector<std::string>>& file,
                                               const VcsBackend& backend) {
  DiffOptions options;
  options.references = commit_reference::Single{std::string(reference)};
  options.file = file;
  return load_file_diffs(options, backend);
}

std::string get_current_branch(const VcsBackend& backend) {
  auto branch = backend.get_current_branch();
  if (branch && *branch) return std::move(**branch);
  return "unknown";
}

}  // namespace ombrel_cli

