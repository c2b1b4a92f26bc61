// The engine's commit index store: one directory per repository,
//
//   op_links/<operation id hex>   a SegmentControl record per indexed operation
//   segments/<128 hex digits>     commit segment files, named by their BLAKE2b-512
//   changed_paths/<128 hex>       changed-path segment files, named the same way
//
// and the errors of loading and saving its files. Segment files are
// immutable and replaced only by rename; op links are replaced whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vz_lib/backend.h"
#include "vz_lib/error.h"
#include "vz_lib/index.h"
#include "vz_lib/op_store.h"

namespace vz_lib::default_index {

// An I/O failure as the index reports it; its kind decides whether a damaged
// index is rebuilt.
//   kNotFound, kOther   the system error's text
//   kInvalidData        the text naming the damage
//   kUnexpectedEof      "failed to fill whole buffer"
struct IoError {
  enum class Kind { kNotFound, kInvalidData, kUnexpectedEof, kOther };
  Kind kind = Kind::kOther;
  std::error_code code;
  std::string text;

  static IoError from_code(std::error_code code);
  static IoError invalid_data(std::string text) { return {Kind::kInvalidData, {}, std::move(text)}; }
  static IoError unexpected_eof() { return {Kind::kUnexpectedEof, {}, {}}; }
  std::string message() const;
};

// The failure to load a commit ("commit") or changed-path ("changed-path")
// segment file.
//   kUnexpectedVersion  "Unexpected {kind} index version"
//   kOther              "Failed to load {kind} index file '{name}'", caused by the I/O error
struct ReadonlyIndexLoadError {
  enum class Kind { kUnexpectedVersion, kOther };
  Kind kind = Kind::kOther;
  std::string_view file_kind;
  uint32_t found_version = 0;
  uint32_t expected_version = 0;
  std::string name;
  IoError error;

  static ReadonlyIndexLoadError unexpected_version(std::string_view file_kind, uint32_t found, uint32_t expected);
  static ReadonlyIndexLoadError other(std::string_view file_kind, std::string name, IoError error);
  static ReadonlyIndexLoadError invalid_data(std::string_view file_kind, std::string name, std::string message) {
    return other(file_kind, std::move(name), IoError::invalid_data(std::move(message)));
  }
  std::string message() const;
  ErrorPtr source() const;
};

// A file-system failure with the path it concerns: "Cannot access {path}",
// caused by the I/O error.
struct IndexPathError {
  std::filesystem::path path;
  IoError error;
  std::string message() const;
  ErrorPtr source() const;
};

// The store's own error.
//   kAssociateIndex   "Failed to associate index files with an operation {op id hex}"
//   kLoadAssociation  "Failed to load associated index file names"
//   kLoadIndex        the load error's own text and cause
//   kSaveIndex        "Failed to write index file"
//   kIndexCommits     "Failed to index commits at operation {op id hex}", caused by the store error
//   kOpStore          the operation store error's own text and cause
struct DefaultIndexStoreError {
  enum class Kind { kAssociateIndex, kLoadAssociation, kLoadIndex, kSaveIndex, kIndexCommits, kOpStore };
  Kind kind = Kind::kSaveIndex;
  op_store::OperationId op_id;                  // kAssociateIndex, kIndexCommits
  std::optional<IndexPathError> path;           // kAssociateIndex, kLoadAssociation, kSaveIndex
  std::optional<ReadonlyIndexLoadError> load;   // kLoadIndex
  std::optional<backend::BackendError> backend;  // kIndexCommits
  std::optional<op_store::OpStoreError> op_store;  // kOpStore

  static DefaultIndexStoreError associate_index(op_store::OperationId op_id, IndexPathError path);
  static DefaultIndexStoreError load_association(IndexPathError path);
  static DefaultIndexStoreError load_index(ReadonlyIndexLoadError error);
  static DefaultIndexStoreError save_index(IndexPathError path);
  static DefaultIndexStoreError index_commits(op_store::OperationId op_id, backend::BackendError error);
  static DefaultIndexStoreError op_store_error(op_store::OpStoreError error);

  std::string message() const;
  ErrorPtr source() const;
  // The variant name with its fields.
  std::string debug_string() const;
};

// The failure to create or empty the store's directories for a rebuild:
// "Failed to initialize index store", caused by the path error.
struct DefaultIndexStoreInitError {
  IndexPathError path;
  std::string message() const { return "Failed to initialize index store"; }
  ErrorPtr source() const;
};

class DefaultReadonlyIndex;
class DefaultMutableIndex;

template <typename T>
using StoreResult = std::expected<T, DefaultIndexStoreError>;

// The store over one index directory. Creating it touches no file; every
// call reads the disk afresh, and no lock is taken (files are content-
// addressed and replaced whole).
class DefaultIndexStore final : public index::IndexStore {
 public:
  explicit DefaultIndexStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  std::string_view name() const override { return "default"; }
  // DefaultIndexStore { dir: ".." }
  std::string debug_string() const;

  // Loads the op link's index; a missing op link builds from the nearest
  // linked ancestor; a segment file that is missing, damaged or of another
  // format empties the directory (after a notice) and rebuilds everything.
  index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> get_index_at_op(
      const operation::Operation& op, const std::shared_ptr<const store::Store>& store,
      const NoticeSink& notices = {}) const override;
  // The index must be a DefaultMutableIndex.
  index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> write_index(
      std::unique_ptr<index::MutableIndex> index, const operation::Operation& op) const override;

  // Creates op_links, segments and changed_paths (an existing directory is fine).
  std::expected<void, IndexPathError> ensure_base_dirs() const;
  // The index an operation's op link names.
  StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> load_index_at_operation(
      const op_store::OperationId& op_id, size_t commit_id_length, size_t change_id_length) const;
  // Builds the index of an operation from the nearest linked ancestor's and
  // saves it with an op link. The starting index's load error comes back
  // unchanged (get_index_at_op rebuilds from nothing when it shows damage).
  StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> build_index_at_operation(
      const operation::Operation& op, const std::shared_ptr<const store::Store>& store) const;
  // Writes the mutable index's segments (squashing small ancestors into
  // them) and links them to the operation.
  StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> save_mutable_index(
      std::unique_ptr<DefaultMutableIndex> index, const op_store::OperationId& op_id) const;

 private:
  // Empties the store directory for a rebuild from nothing.
  std::expected<void, IndexPathError> reindex() const;

  std::filesystem::path dir_;
};

}  // namespace vz_lib::default_index
