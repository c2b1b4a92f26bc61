// Conflicted paths read from the store and written back: what a path's value
// (a Merge of optional TreeValue) turns into for display or checkout, the
// contents of every side of a file conflict, and new file ids from the
// edited text of a conflicted file.
//
// The engine is synchronous: the reads (and writes) of the terms of one
// conflict run in term order and the first failure ends the call. Errors
// are the store's BackendError.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vz_lib/backend.h"
#include "vz_lib/conflict_labels.h"
#include "vz_lib/error.h"
#include "vz_lib/file_util.h"
#include "vz_lib/merge.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::conflicts {

using merge::Merge;

// A resolved file whose content has not been read: an open reader over it.
struct MaterializedFileValue {
  backend::FileId id;
  bool executable = false;
  backend::CopyId copy_id;
  std::unique_ptr<file_util::ByteReader> reader;
};

// Every side of a file conflict, read: `contents` and `labels` are what the
// conflict-marker writer takes.
struct MaterializedFileConflictValue {
  Merge<std::optional<backend::FileId>> unsimplified_ids;  // in the conflict's own shape
  Merge<std::optional<backend::FileId>> ids;               // simplified
  conflict_labels::ConflictLabels labels;                  // simplified in step with `ids`
  Merge<std::string> contents;                             // of `ids`; empty for an absent term
  std::optional<bool> executable;                          // none while it stays conflicted
  std::optional<backend::CopyId> copy_id;                  // always present and empty
};

// What a path value turned into.
struct MaterializedTreeValue {
  struct Absent {};
  // A store read was refused; the refusal's cause.
  struct AccessDenied {
    ErrorPtr error;
  };
  struct Symlink {
    backend::SymlinkId id;
    std::string target;
  };
  // A conflict in which some present term is not a file; nothing read.
  struct OtherConflict {
    Merge<std::optional<backend::TreeValue>> value;
    conflict_labels::ConflictLabels labels;  // the caller's, not simplified
  };
  struct GitSubmodule {
    backend::CommitId id;
  };
  struct Tree {
    backend::TreeId id;
  };

  std::variant<Absent, AccessDenied, MaterializedFileValue, Symlink, MaterializedFileConflictValue, OtherConflict,
               GitSubmodule, Tree>
      value;
};

// Reads what the store holds for a path value. A value of one term is
// resolved (no trivial resolution is tried for more terms); a conflict whose
// present terms are all files is read as a file conflict. An access-denied
// read, by any read made here, becomes AccessDenied; other errors are
// returned.
backend::BackendResult<MaterializedTreeValue> materialize_tree_value(
    const store::Store& store, repo_path::RepoPath path, Merge<std::optional<backend::TreeValue>> value,
    const conflict_labels::ConflictLabels& labels);

// The sides of a conflict whose present terms are all files, or none
// (nothing read) when one is not.
backend::BackendResult<std::optional<MaterializedFileConflictValue>> try_materialize_file_conflict_value(
    const store::Store& store, repo_path::RepoPath path, const Merge<std::optional<backend::TreeValue>>& conflict,
    const conflict_labels::ConflictLabels& labels);

// The whole content of one term; empty for an absent term (nothing read). A
// failure to read the content to its end is BackendError::read_file.
backend::BackendResult<std::string> get_file_contents(const store::Store& store, repo_path::RepoPath path,
                                                      const std::optional<backend::FileId>& term);

// The whole content of every term, in term order.
backend::BackendResult<Merge<std::string>> extract_as_single_hunk(const Merge<std::optional<backend::FileId>>& merge,
                                                                  const store::Store& store,
                                                                  repo_path::RepoPath path);

// The executable bit of a file whose sides may disagree: the trivial
// resolution's bit; for a file deleted in the result, the bit on which all
// present bases agree; none otherwise.
std::optional<bool> resolve_file_executable(const Merge<std::optional<bool>>& merge);

// The file ids a conflicted path holds after its materialised text was
// (perhaps) edited to `content`, written with markers of `marker_len`:
// - the text is what the old sides materialise to: `file_ids` unchanged,
//   nothing written;
// - the text no longer parses as a conflict of the expected number of sides:
//   the text written as one resolved file;
// - else each side's text written, put back into the shape of `file_ids`.
backend::BackendResult<Merge<std::optional<backend::FileId>>> update_from_content(
    const Merge<std::optional<backend::FileId>>& file_ids, const store::Store& store, repo_path::RepoPath path,
    std::string_view content, size_t marker_len);

}  // namespace vz_lib::conflicts
