// The engine's own object store (store type "Simple"): one file per object
// under the store directory, named by the 128-hex-digit id.
//
//   commits/<id>   encoded Commit message     id: content digest of the record
//   trees/<id>     encoded Tree message       id: content digest of the record
//   files/<id>     the raw content            id: BLAKE2b-512 of the bytes
//   symlinks/<id>  the raw target text        id: BLAKE2b-512 of the bytes
//   <dir>/.tmpXXXXXX  a write in progress, in the directory of its object
//
// Every write goes through a temporary file that is renamed onto the id's
// file, so readers see no file or the whole file, and two writers of one
// object both succeed and leave one file; an object already present with the
// same bytes is not written again. Commits are flushed to the device before they are named.
// Every object read is checked against its id (hashed as it was when
// written): one that no longer matches is a ReadObject error caused by
// "Corrupt object: its content does not hash to its id", also when its
// bytes still decode.
// Files, symbolic links and trees are flushed together later: by
// `sync_objects`, and by `write_commit` before the commit that may refer to
// them is written. The store never deletes an object and never creates its
// four directories.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vz_lib/backend.h"

namespace vz_lib::store {
class ObjectFiles;
}  // namespace vz_lib::store

namespace vz_lib::simple_backend {

// The id of the tree with no entries: BLAKE2b-512 of eight zero bytes.
inline constexpr std::string_view kEmptyTreeIdHex =
    "482ae5a29fbe856c7272f2071b8b0f0359ee2d89ff392b8a900643fbd0836eccd067b8bf41909e206c90d45d6e7d8b66"
    "86b93ecaee5fe1a9060d87b672101310";

class SimpleBackend final : public backend::Backend {
 public:
  static constexpr std::string_view kName = "Simple";

  // The store over `store_path`. Touches no file; cannot fail.
  static std::unique_ptr<SimpleBackend> load(std::filesystem::path store_path);
  ~SimpleBackend() override;

  const std::filesystem::path& path() const { return path_; }

  std::string_view name() const override { return kName; }
  size_t commit_id_length() const override { return 64; }
  size_t change_id_length() const override { return 16; }
  const backend::CommitId& root_commit_id() const override { return root_commit_id_; }
  const backend::ChangeId& root_change_id() const override { return root_change_id_; }
  const backend::TreeId& empty_tree_id() const override { return empty_tree_id_; }
  size_t concurrency() const override { return 1; }

  backend::BackendResult<std::unique_ptr<file_util::ByteReader>> read_file(repo_path::RepoPath path,
                                                                          const backend::FileId& id) const override;
  backend::BackendResult<backend::FileId> write_file(repo_path::RepoPath path,
                                                     file_util::ByteReader& contents) const override;
  backend::BackendResult<std::string> read_symlink(repo_path::RepoPath path,
                                                   const backend::SymlinkId& id) const override;
  backend::BackendResult<backend::SymlinkId> write_symlink(repo_path::RepoPath path,
                                                           std::string_view target) const override;
  // The three copy operations: Unsupported, "The simple backend doesn't
  // support copies".
  backend::BackendResult<backend::CopyHistory> read_copy(const backend::CopyId& id) const override;
  backend::BackendResult<backend::CopyId> write_copy(const backend::CopyHistory& copy) const override;
  backend::BackendResult<std::vector<backend::CopyHistory>> get_related_copies(
      const backend::CopyId& id) const override;
  // A record that decodes but cannot be valid (an entry name that is empty
  // or holds "/", an entry without a value) is a ReadObject error.
  backend::BackendResult<backend::Tree> read_tree(repo_path::RepoPath dir, const backend::TreeId& id) const override;
  // A git submodule entry stops the process ("cannot store git submodules").
  backend::BackendResult<backend::TreeId> write_tree(repo_path::RepoPath dir,
                                                     const backend::Tree& tree) const override;
  // A stored commit whose root tree has an even number of terms, or whose
  // labels do not match its terms, is a ReadObject error.
  backend::BackendResult<backend::Commit> read_commit(const backend::CommitId& id) const override;
  backend::BackendResult<std::pair<backend::CommitId, backend::Commit>> write_commit(
      backend::Commit commit, const backend::SigningFn* sign_with) const override;
  // No items.
  backend::BackendResult<std::unique_ptr<backend::CopyRecordStream>> get_copy_records(
      const std::optional<std::vector<repo_path::RepoPathBuf>>& paths, const backend::CommitId& root,
      const backend::CommitId& head) const override;
  // Succeeds at once; nothing is removed.
  backend::BackendResult<void> gc(const index::Index& index,
                                  std::optional<std::chrono::system_clock::time_point> keep_newer) const override;

  backend::BackendResult<void> sync_objects() const override;

  std::string debug_string() const override;

 private:
  explicit SimpleBackend(std::filesystem::path path);

  std::filesystem::path path_;
  backend::CommitId root_commit_id_;
  backend::ChangeId root_change_id_;
  backend::TreeId empty_tree_id_;
  std::unique_ptr<store::ObjectFiles> objects_;
};

}  // namespace vz_lib::simple_backend
