// The object-store interface every engine store implements (Backend), the
// records that pass through it (commits, trees and their entry values;
// signatures are in signature.h, their instants in timestamp.h), its error type, and the
// virtual root commit.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/content_hash.h"
#include "vz_lib/error.h"
#include "vz_lib/file_util.h"
#include "vz_lib/merge.h"
#include "vz_lib/object_id.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/signature.h"
#include "vz_lib/signing.h"
#include "vz_lib/timestamp.h"

namespace vz_lib::backend {

}  // namespace vz_lib::backend

namespace vz_lib::index {
class Index;
}

namespace vz_lib::backend {

// --- Records ------------------------------------------------------------------

// A cryptographic signature kept with a commit: exactly the bytes that
// were signed, and the signature over them.
struct SecureSig {
  std::string data;
  std::string sig;

  friend bool operator==(const SecureSig&, const SecureSig&) = default;
};

// The value of one tree entry; alternatives in this order (their index is
// part of the content hash): a file, a symbolic link, a subdirectory, a
// commit of another repository (kept only by the git store).
class TreeValue {
 public:
  struct File {
    FileId id;
    bool executable = false;
    CopyId copy_id;  // empty: no copy tracking

    friend bool operator==(const File&, const File&) = default;
  };
  enum class Kind { kFile, kSymlink, kTree, kGitSubmodule };

  static TreeValue file(FileId id, bool executable, CopyId copy_id = {}) {
    return TreeValue(File{std::move(id), executable, std::move(copy_id)});
  }
  static TreeValue symlink(SymlinkId id) { return TreeValue(std::move(id)); }
  static TreeValue tree(TreeId id) { return TreeValue(std::move(id)); }
  static TreeValue git_submodule(CommitId id) { return TreeValue(std::move(id)); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // The alternative's data, or null for another alternative.
  const File* as_file() const { return std::get_if<File>(&value_); }
  const SymlinkId* as_symlink() const { return std::get_if<SymlinkId>(&value_); }
  const TreeId* as_tree() const { return std::get_if<TreeId>(&value_); }
  const CommitId* as_git_submodule() const { return std::get_if<CommitId>(&value_); }

  // The index of the alternative (u32), then its fields.
  void hash_content(content_hash::Blake2b512& state) const;
  // File { id: FileId("..."), executable: false, copy_id: CopyId("") },
  // Symlink(SymlinkId("...")), Tree(TreeId("...")), GitSubmodule(CommitId("...")).
  std::string debug_string() const;

  friend bool operator==(const TreeValue&, const TreeValue&) = default;

 private:
  using Value = std::variant<File, SymlinkId, TreeId, CommitId>;
  explicit TreeValue(Value value) : value_(std::move(value)) {}
  Value value_;
};

// One directory level: entries sorted by name in byte order (a name that is
// a prefix of another first), names unique.
class Tree {
 public:
  using Entry = std::pair<repo_path::RepoPathComponentBuf, TreeValue>;

  // The empty tree.
  Tree() = default;
  // Entries already sorted by name; the caller guarantees the order.
  static Tree from_sorted_entries(std::vector<Entry> entries) { return Tree(std::move(entries)); }

  bool is_empty() const { return entries_.empty(); }
  // The entries in name order, without descending into subtrees.
  const std::vector<Entry>& entries() const { return entries_; }
  // The value of the entry named `name` (binary search), or null.
  const TreeValue* value(std::string_view name) const;

  // The entry count, then each entry's name and value.
  void hash_content(content_hash::Blake2b512& state) const;

  friend bool operator==(const Tree&, const Tree&) = default;

 private:
  explicit Tree(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  std::vector<Entry> entries_;
};

// The stored commit record. The fields are in the order in which they are
// hashed.
struct Commit {
  std::vector<CommitId> parents;       // first parent first; empty only for the root
  std::vector<CommitId> predecessors;  // the commits this one replaced
  merge::Merge<TreeId> root_tree = merge::Merge<TreeId>::resolved(TreeId());
  // One label per term of root_tree, or a single empty label (unlabelled).
  merge::Merge<std::string> conflict_labels = merge::Merge<std::string>::resolved(std::string());
  ChangeId change_id;
  std::string description;
  Signature author;
  Signature committer;
  std::optional<SecureSig> secure_sig;

  void hash_content(content_hash::Blake2b512& state) const;
  friend bool operator==(const Commit&, const Commit&) = default;
};

// The virtual root commit: no parents or predecessors, the resolved empty
// tree, unlabelled, the given change id, empty description, author and
// committer with empty texts at time 0 and offset 0, no signature.
Commit make_root_commit(ChangeId root_change_id, TreeId empty_tree_id);

// One copy or rename found between two commits.
struct CopyRecord {
  repo_path::RepoPathBuf target_path;  // where the content is in the head commit
  CommitId target_commit;
  repo_path::RepoPathBuf source_path;  // where it came from in the root commit
  FileId source_file;
  CommitId source_commit;

  friend bool operator==(const CopyRecord&, const CopyRecord&) = default;
};

// A copy-tracking history of a file. No store of this system keeps one.
struct CopyHistory {
  repo_path::RepoPathBuf current_path;
  std::vector<CopyId> parents;
  std::string salt;

  friend bool operator==(const CopyHistory&, const CopyHistory&) = default;
};

// --- Errors ------------------------------------------------------------------

// The error of every store operation. Texts (hash: the id's forward hex;
// object_type: "commit", "tree", "file", "symlink"):
//   kInvalidHashLength  "Invalid hash length for object of type {object_type}
//                        (expected {expected} bytes, got {actual} bytes): {hash}"
//   kInvalidUtf8        "Invalid UTF-8 for object {hash} of type {object_type}"
//   kObjectNotFound     "Object {hash} of type {object_type} not found"
//   kReadObject         "Error when reading object {hash} of type {object_type}"
//   kReadAccessDenied   "Access denied to read object {hash} of type {object_type}"
//   kReadFile           "Error when reading file content for file {path} with id {id}"
//   kWriteObject        "Could not write object of type {object_type}"
//   kOther              the wrapped error's own text (and its cause)
//   kUnsupported        the text
// Every kind but kInvalidHashLength and kUnsupported has a cause.
struct BackendError {
  enum class Kind {
    kInvalidHashLength,
    kInvalidUtf8,
    kObjectNotFound,
    kReadObject,
    kReadAccessDenied,
    kReadFile,
    kWriteObject,
    kOther,
    kUnsupported,
  };

  Kind kind = Kind::kOther;
  std::string object_type;
  std::string hash;
  size_t expected = 0;
  size_t actual = 0;
  repo_path::RepoPathBuf path;  // kReadFile
  FileId id;                    // kReadFile
  ErrorPtr source;              // the cause; for kOther the wrapped error
  std::string text;             // kUnsupported

  static BackendError invalid_hash_length(std::string object_type, std::string hash, size_t expected,
                                          size_t actual);
  static BackendError invalid_utf8(std::string object_type, std::string hash, ErrorPtr source);
  static BackendError object_not_found(std::string object_type, std::string hash, ErrorPtr source);
  static BackendError read_object(std::string object_type, std::string hash, ErrorPtr source);
  static BackendError read_access_denied(std::string object_type, std::string hash, ErrorPtr source);
  static BackendError read_file(repo_path::RepoPathBuf path, FileId id, ErrorPtr source);
  static BackendError write_object(std::string object_type, ErrorPtr source);
  static BackendError other(ErrorPtr wrapped);
  static BackendError other(std::string text) { return other(make_error(std::move(text))); }
  static BackendError unsupported(std::string text);

  // The same for an id, naming its object type and hex.
  template <typename Tag>
  static BackendError object_not_found(const object_id::Id<Tag>& id, ErrorPtr source) {
    return object_not_found(std::string(id.object_type()), id.hex(), std::move(source));
  }
  template <typename Tag>
  static BackendError read_object(const object_id::Id<Tag>& id, ErrorPtr source) {
    return read_object(std::string(id.object_type()), id.hex(), std::move(source));
  }

  std::string message() const;
  // The cause; for kOther the wrapped error's own cause.
  ErrorPtr cause() const;
  // This error as a type-erased value (text and cause as above).
  ErrorPtr to_error() const;
  // The alternative's name with its named fields.
  std::string debug_string() const;
};

template <typename T>
using BackendResult = std::expected<T, BackendError>;

// The operating-system error as a cause (error.h), named here too for the
// stores that have always reached it as backend::system_error.
using vz_lib::SystemError;
using vz_lib::system_error;

// Why a store factory could not open a store: any error, chosen by the
// store that failed; shareable between threads.
struct BackendLoadError {
  ErrorPtr error;
  std::string message() const { return error ? error->message() : std::string(); }
};

// --- The interface -------------------------------------------------------------

// The callback a store signs commit data through: given the bytes to sign,
// the signature bytes or the signing error. It may be called more than once.
using SigningFn = std::function<signing::SignResult<std::string>(std::string_view data)>;

// The copies and renames between two commits, read one at a time.
class CopyRecordStream {
 public:
  virtual ~CopyRecordStream() = default;
  // The next record, an error item, or none at the end.
  virtual std::optional<BackendResult<CopyRecord>> next() = 0;
};

// An object store. Shared by every thread that holds the store: every
// operation is const and safe to call concurrently. The engine is
// synchronous: each read and write completes before it returns. The
// repository path given to file, symlink and tree operations is used at most
// in error reports; objects are named by id alone.
class Backend {
 public:
  virtual ~Backend() = default;

  // The store kind: "Simple" for the native store, "git" for the git store.
  virtual std::string_view name() const = 0;
  virtual size_t commit_id_length() const = 0;
  virtual size_t change_id_length() const = 0;
  virtual const CommitId& root_commit_id() const = 0;
  virtual const ChangeId& root_change_id() const = 0;
  virtual const TreeId& empty_tree_id() const = 0;
  // How many reads are worth running at once.
  virtual size_t concurrency() const = 0;

  // A reader over the whole content of a file.
  virtual BackendResult<std::unique_ptr<file_util::ByteReader>> read_file(repo_path::RepoPath path,
                                                                         const FileId& id) const = 0;
  // Stores everything the reader gives, to its end.
  virtual BackendResult<FileId> write_file(repo_path::RepoPath path, file_util::ByteReader& contents) const = 0;
  virtual BackendResult<std::string> read_symlink(repo_path::RepoPath path, const SymlinkId& id) const = 0;
  virtual BackendResult<SymlinkId> write_symlink(repo_path::RepoPath path, std::string_view target) const = 0;
  virtual BackendResult<CopyHistory> read_copy(const CopyId& id) const = 0;
  virtual BackendResult<CopyId> write_copy(const CopyHistory& copy) const = 0;
  virtual BackendResult<std::vector<CopyHistory>> get_related_copies(const CopyId& id) const = 0;
  virtual BackendResult<Tree> read_tree(repo_path::RepoPath dir, const TreeId& id) const = 0;
  virtual BackendResult<TreeId> write_tree(repo_path::RepoPath dir, const Tree& tree) const = 0;
  // The root commit id gives make_root_commit's record.
  virtual BackendResult<Commit> read_commit(const CommitId& id) const = 0;
  // `commit` must carry no secure_sig (a programming error otherwise). With
  // `sign_with`, the store signs the encoded commit through it and keeps
  // the signature; the id is that of the record as stored, which is
  // returned with it.
  virtual BackendResult<std::pair<CommitId, Commit>> write_commit(Commit commit,
                                                                  const SigningFn* sign_with) const = 0;
  // Only records whose target_path is in `paths`, when given.
  virtual BackendResult<std::unique_ptr<CopyRecordStream>> get_copy_records(
      const std::optional<std::vector<repo_path::RepoPathBuf>>& paths, const CommitId& root,
      const CommitId& head) const = 0;
  virtual BackendResult<void> gc(const index::Index& index,
                                 std::optional<std::chrono::system_clock::time_point> keep_newer) const = 0;

  // Makes every object written so far durable; called before a record that
  // outlives the process (a commit, the working copy's tree state) refers
  // to them. Stores that make each object durable as it is written do
  // nothing.
  virtual BackendResult<void> sync_objects() const { return {}; }

  // The diagnostic form.
  virtual std::string debug_string() const = 0;
};

// A stream with no items.
std::unique_ptr<CopyRecordStream> empty_copy_record_stream();

}  // namespace vz_lib::backend

namespace vz_lib::content_hash {

template <>
struct ContentHash<backend::MillisSinceEpoch> {
  static void hash(backend::MillisSinceEpoch value, Blake2b512& state) {
    ContentHash<int64_t>::hash(value.value, state);
  }
};

template <>
struct ContentHash<backend::Timestamp> {
  static void hash(const backend::Timestamp& value, Blake2b512& state) {
    content_hash::hash(value.timestamp, state);
    ContentHash<int32_t>::hash(value.tz_offset, state);
  }
};

template <>
struct ContentHash<backend::Signature> {
  static void hash(const backend::Signature& value, Blake2b512& state) {
    content_hash::hash(value.name, state);
    content_hash::hash(value.email, state);
    content_hash::hash(value.timestamp, state);
  }
};

template <>
struct ContentHash<backend::SecureSig> {
  static void hash(const backend::SecureSig& value, Blake2b512& state) {
    content_hash::hash(value.data, state);
    content_hash::hash(value.sig, state);
  }
};

template <>
struct ContentHash<repo_path::RepoPathComponentBuf> {
  static void hash(const repo_path::RepoPathComponentBuf& value, Blake2b512& state) {
    hash_bytes(value.as_internal_str(), state);
  }
};

}  // namespace vz_lib::content_hash
