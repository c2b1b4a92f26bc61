/*
 * Turns a merged tree value at a path into a form that callers can write out or show.
 * materialize_tree_value is the entry point. A resolved value is read from the store by its kind.
 * A conflict is first tried as a file conflict whose terms are read as whole-file texts, and
 * otherwise kept whole as OtherConflict. A read-access-denied error becomes an AccessDenied value
 * instead of an error. get_file_contents and extract_as_single_hunk read the file terms, and
 * resolve_file_executable settles the executable bit of a file conflict.
 */
#include "vz_lib/conflicts.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::conflicts {
namespace {

using backend::BackendError;
using backend::BackendResult;
using backend::FileId;
using backend::TreeValue;

// Only files and symlinks are read from the store here; trees and submodules keep just their ids.
// A read error is passed on unchanged, which lets materialize_tree_value spot access-denied
// errors.
BackendResult<MaterializedTreeValue> materialize_resolved(const store::Store& store, repo_path::RepoPath path,
                                                          std::optional<TreeValue> term) {
  if (!term) return MaterializedTreeValue{MaterializedTreeValue::Absent{}};
  switch (term->kind()) {
    case TreeValue::Kind::kFile: {
      const auto& file = *term->as_file();
      auto reader = store.read_file(path, file.id);
      if (!reader) return std::unexpected(std::move(reader.error()));
      // The reader is stored without being read, so the file's bytes are read later by whoever
      // consumes the value.
      return MaterializedTreeValue{MaterializedFileValue{file.id, file.executable, file.copy_id, std::move(*reader)}};
    }
    case TreeValue::Kind::kSymlink: {
      const auto& id = *term->as_symlink();
      auto target = store.read_symlink(path, id);
      if (!target) return std::unexpected(std::move(target.error()));
      return MaterializedTreeValue{MaterializedTreeValue::Symlink{id, std::move(*target)}};
    }
    case TreeValue::Kind::kTree:
      return MaterializedTreeValue{MaterializedTreeValue::Tree{*term->as_tree()}};
    case TreeValue::Kind::kGitSubmodule:
      return MaterializedTreeValue{MaterializedTreeValue::GitSubmodule{*term->as_git_submodule()}};
  }
  // Reached only if kind() returns a value outside the four cases above.
  return MaterializedTreeValue{MaterializedTreeValue::Absent{}};
}

BackendResult<MaterializedTreeValue> materialize_no_access_denied(const store::Store& store,
                                                                  repo_path::RepoPath path,
                                                                  Merge<std::optional<TreeValue>> value,
                                                                  const conflict_labels::ConflictLabels& labels) {
  // into_resolved gives the single term of a resolved merge, or the whole merge back as its error,
  // which is then tried as a file conflict.
  auto resolved = std::move(value).into_resolved();
  if (resolved) return materialize_resolved(store, path, std::move(*resolved));
  const auto& conflict = resolved.error();
  auto file_conflict = try_materialize_file_conflict_value(store, path, conflict, labels);
  if (!file_conflict) return std::unexpected(std::move(file_conflict.error()));
  // An empty optional means the conflict could not be converted to file ids and executable bits,
  // so it is kept whole as OtherConflict.
  if (*file_conflict) return MaterializedTreeValue{std::move(**file_conflict)};
  return MaterializedTreeValue{MaterializedTreeValue::OtherConflict{conflict, labels}};
}

}  // namespace

BackendResult<MaterializedTreeValue> materialize_tree_value(const store::Store& store, repo_path::RepoPath path,
                                                            Merge<std::optional<TreeValue>> value,
                                                            const conflict_labels::ConflictLabels& labels) {
  auto result = materialize_no_access_denied(store, path, std::move(value), labels);
  // Only kReadAccessDenied becomes a value, carrying the error's source; any other error and any
  // success are returned as they are.
  if (!result && result.error().kind == BackendError::Kind::kReadAccessDenied) {
    return MaterializedTreeValue{MaterializedTreeValue::AccessDenied{result.error().source}};
  }
  return result;
}

BackendResult<std::optional<MaterializedFileConflictValue>> try_materialize_file_conflict_value(
    const store::Store& store, repo_path::RepoPath path, const Merge<std::optional<TreeValue>>& conflict,
    const conflict_labels::ConflictLabels& labels) {
  auto unsimplified_ids = backend::to_file_merge(conflict);
  auto executable_bits = backend::to_executable_merge(conflict);
  // An empty optional here is not an error: it tells the caller to fall back to OtherConflict.
  if (!unsimplified_ids || !executable_bits) return std::nullopt;
  // Labels and ids are simplified together so each label stays with its term. The contents are
  // read from the simplified ids, and the unsimplified ids are kept in the result as well.
  auto [simplified_labels, ids] = labels.simplify_with(*unsimplified_ids);
  auto contents = extract_as_single_hunk(ids, store, path);
  if (!contents) return std::unexpected(std::move(contents.error()));
  return MaterializedFileConflictValue{std::move(*unsimplified_ids),
                                       std::move(ids),
                                       std::move(simplified_labels),
                                       std::move(*contents),
                                       resolve_file_executable(*executable_bits),
                                       backend::CopyId()};
}

BackendResult<std::string> get_file_contents(const store::Store& store, repo_path::RepoPath path,
                                             const std::optional<FileId>& term) {
  // An absent term reads as empty text, so a deleted side contributes an empty term to the hunk.
  if (!term) return std::string();
  auto reader = store.read_file(path, *term);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto content = file_util::read_all(**reader);
  if (!content) {
    // A failure of read_all is wrapped as a read_file error for this path and id, so callers see a
    // single error type.
    return std::unexpected(BackendError::read_file(path.to_owned(), *term, backend::system_error(content.error())));
  }
  return std::move(*content);
}

BackendResult<Merge<std::string>> extract_as_single_hunk(const Merge<std::optional<FileId>>& merge,
                                                         const store::Store& store, repo_path::RepoPath path) {
  // Each term is read through get_file_contents; a failing read is returned as the result's error
  // instead of a merge.
  return merge.try_map_joined(
      [&](const std::optional<FileId>& term) { return get_file_contents(store, path, term); });
}

std::optional<bool> resolve_file_executable(const Merge<std::optional<bool>>& merge) {
  // Only a trivially resolvable merge of the bit gives a value; any other case leaves the
  // executable bit undecided as nullopt.
  const auto* resolved = merge.resolve_trivial(merge::SameChange::kAccept);
  if (!resolved) return std::nullopt;
  if (*resolved) return *resolved;
  // Deleted in the result: a file made again in its place keeps the bit the
  // bases agree on.
  std::optional<bool> agreed;
  // Absent bases are skipped. Any two present bases that differ give nullopt, and with no present
  // base agreed stays empty. Example: bases {true, absent, true} give true, and {true, false} give
  // nullopt.
  for (const auto& base : merge.removes()) {
    if (!base) continue;
    if (agreed && *agreed != *base) return std::nullopt;
    agreed = *base;
  }
  return agreed;
}

}  // namespace vz_lib::conflicts
