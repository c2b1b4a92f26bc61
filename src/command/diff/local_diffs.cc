#include "command/diff/local_diffs.h"

#include <algorithm>
#include <unordered_set>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "command/diff/diff_refs.h"
#include "vcs/working_file.h"

namespace ombrel_cli {
namespace {

// One side of a file: its bytes, and whether the file is there at all.
struct FileSide {
  std::string bytes;
  bool exists = false;
};

// Only the repository's answer that nothing readable is at the path makes a
// side absent; a failed read is the load's error.
bool means_absent(const VcsError& error) {
  return error.kind() == VcsError::Kind::FileNotFound || error.kind() == VcsError::Kind::NotAFile;
}

std::expected<FileSide, VcsError> side_at_ref(const VcsBackend& backend, std::string_view reference,
                                              std::string_view path) {
  if (reference.empty()) return FileSide{};
  auto bytes = backend.get_file_bytes_at_ref(reference, path);
  if (bytes) return FileSide{std::move(*bytes), true};
  if (means_absent(bytes.error())) return FileSide{};
  return std::unexpected(std::move(bytes.error()));
}

// A working-tree file that is there but cannot be read is the load's error,
// never a deleted or emptied file.
std::expected<FileSide, VcsError> side_on_disk(const std::optional<std::filesystem::path>& root,
                                               std::string_view path) {
  if (!root) return FileSide{};
  auto entry = read_working_entry(*root, path);
  if (!entry) return std::unexpected(VcsError::io(std::move(entry.error())));
  if (!*entry) return FileSide{};
  return FileSide{std::move((*entry)->bytes), true};
}

// The text of a side or of a path; its bytes are kept in `kept` only when
// they are not UTF-8, the text then being their lossy decoding.
std::string side_text(std::string bytes, std::optional<std::string>& kept) {
  if (!check_utf8(bytes)) return bytes;
  std::string text = to_utf8_lossy(bytes);
  kept = std::move(bytes);
  return text;
}

FileDiff make_file_diff(std::string path, FileSide old_side, FileSide new_side) {
  FileDiff file;
  file.path = side_text(std::move(path), file.path_bytes);
  if (new_side.exists && !old_side.exists) {
    file.status = FileStatus::Added;
  } else if (old_side.exists && !new_side.exists) {
    file.status = FileStatus::Deleted;
  } else {
    file.status = FileStatus::Modified;
  }
  file.old_content = side_text(std::move(old_side.bytes), file.old_bytes);
  file.new_content = side_text(std::move(new_side.bytes), file.new_bytes);
  file.is_binary = looks_binary(file.old_content, file.new_content);
  return file;
}

using Paths = std::expected<std::vector<std::string>, VcsError>;

// Keeps the paths equal to one of `file`'s texts, byte for byte, in order.
void keep_filtered(std::vector<std::string>& paths,
                   const std::optional<std::vector<std::string>>& file) {
  if (!file) return;
  std::erase_if(paths, [&](const std::string& p) {
    return std::find(file->begin(), file->end(), p) == file->end();
  });
}

// A reference as the full id of the commit it names now. Every read of one
// load then sees the same commit however the reference moves meanwhile (a
// branch committed to while a review loads), and a reference that takes a
// walk to resolve ("HEAD~7500") is walked once rather than once per file.
// A text that names no commit stays as it is (the empty tree's id, an
// unborn HEAD, a reference that does not resolve): the reads then answer
// for it as they always did, its error included.
std::string pinned(const VcsBackend& backend, std::string reference) {
  if (reference.empty()) return reference;
  auto id = backend.resolve_ref(reference);
  if (!id) return reference;
  return std::move(*id);
}

// What one load reads: the references of its two sides as ids, and where
// its paths come from. A new load (a reload of the viewer) pins afresh, so
// a branch that moved is seen then.
struct PinnedLoad {
  DiffRefs refs;
  // The reference of each side read from the repository; empty for a side
  // read from disk (new) or for none at all (old).
  std::string old_ref;
  std::string new_ref;
  bool new_on_disk = false;
};

PinnedLoad pin_load(DiffRefs refs, const VcsBackend& backend) {
  PinnedLoad load;
  std::visit(Overloaded{
                 [&](DiffRefs::WorkingTree&) {
                   load.old_ref = pinned(backend, backend.working_copy_parent_ref());
                   load.new_on_disk = true;
                 },
                 [&](DiffRefs::SingleCommit& sides) {
                   sides.reference = pinned(backend, std::move(sides.reference));
                   load.new_ref = sides.reference;
                 },
                 [&](DiffRefs::Range& sides) {
                   sides.base = pinned(backend, std::move(sides.base));
                   sides.head = pinned(backend, std::move(sides.head));
                   load.old_ref = sides.base;
                   load.new_ref = sides.head;
                 },
                 [&](DiffRefs::RangeWithWorkingTree& sides) {
                   sides.base = pinned(backend, std::move(sides.base));
                   load.old_ref = sides.base;
                   load.new_on_disk = true;
                 },
             },
             refs.sides);
  load.refs = std::move(refs);
  return load;
}

Paths changed_paths(const PinnedLoad& load, const VcsBackend& backend) {
  return std::visit(
      [&](const auto& sides) -> Paths {
        using T = std::decay_t<decltype(sides)>;
        if constexpr (std::is_same_v<T, DiffRefs::WorkingTree>) {
          return backend.get_working_tree_changed_files();
        } else if constexpr (std::is_same_v<T, DiffRefs::SingleCommit>) {
          return backend.get_changed_files(sides.reference);
        } else if constexpr (std::is_same_v<T, DiffRefs::Range>) {
          return backend.get_range_changed_files(sides.base, sides.head);
        } else {
          // Committed changes since the base, then the uncommitted ones; each
          // path once, at its first place.
          Paths paths =
              backend.get_range_changed_files(sides.base, pinned(backend, backend.working_copy_parent_ref()));
          if (!paths) return paths;
          Paths uncommitted = backend.get_working_tree_changed_files();
          if (!uncommitted) return uncommitted;
          std::unordered_set<std::string> seen(paths->begin(), paths->end());
          for (std::string& p : *uncommitted) {
            if (seen.insert(p).second) paths->push_back(std::move(p));
          }
          return paths;
        }
      },
      load.refs.sides);
}

}  // namespace

std::expected<void, VcsError> for_each_file_diff(const DiffOptions& options, const VcsBackend& backend,
                                                 const std::function<void(FileDiff&&)>& visit) {
  PinnedLoad load = pin_load(DiffRefs::from_options(options, backend), backend);
  Paths paths = changed_paths(load, backend);
  if (!paths) return std::unexpected(std::move(paths.error()));
  keep_filtered(*paths, options.file);

  if (const auto* single = std::get_if<DiffRefs::SingleCommit>(&load.refs.sides); single && !paths->empty()) {
    // Asked once for the whole list rather than once per file.
    auto parent = backend.get_parent_ref_or_empty(single->reference);
    if (!parent) return std::unexpected(std::move(parent.error()));
    load.old_ref = pinned(backend, std::move(*parent));
  }

  const std::optional<std::filesystem::path> root = backend.working_tree_root();
  for (std::string& path : *paths) {
    auto old_side = side_at_ref(backend, load.old_ref, path);
    if (!old_side) return std::unexpected(std::move(old_side.error()));
    auto new_side = load.new_on_disk ? side_on_disk(root, path) : side_at_ref(backend, load.new_ref, path);
    if (!new_side) return std::unexpected(std::move(new_side.error()));
    visit(make_file_diff(std::move(path), std::move(*old_side), std::move(*new_side)));
  }
  return {};
}

std::expected<std::vector<FileDiff>, VcsError> load_file_diffs(const DiffOptions& options,
                                                               const VcsBackend& backend) {
  std::vector<FileDiff> files;
  auto loaded =
      for_each_file_diff(options, backend, [&files](FileDiff&& file) { files.push_back(std::move(file)); });
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return files;
}

std::expected<std::vector<FileDiff>, VcsError> load_single_commit_diffs(
    std::string_view reference, const std::optional<std::vector<std::string>>& file,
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
