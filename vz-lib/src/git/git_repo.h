// The one door through which the git object store reaches a git repository:
// raw objects read, tested, hashed and written; references listed by prefix
// and changed in one transaction with expected values; the shallow list; and
// the tree diff with rename and copy detection. Object ids travel as raw
// bytes (20 for SHA-1, 32 for SHA-256). A handle is used by one thread at a
// time; the store keeps it behind its repository mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz_lib::git_backend {

enum class HashKind { kSha1, kSha256 };
inline size_t id_length(HashKind kind) { return kind == HashKind::kSha1 ? 20 : 32; }

enum class ObjectType { kCommit, kTree, kBlob, kTag };
// "commit", "tree", "blob", "tag".
std::string_view object_type_name(ObjectType type);

// A failure of the repository library; `not_found` for a missing object.
struct RepoError {
  std::string message;
  bool not_found = false;
};
template <typename T>
using RepoResult = std::expected<T, RepoError>;

struct RawObject {
  ObjectType type = ObjectType::kBlob;
  std::string data;
};

// A reference as listed: its name and the object it points at, or the
// reference it names when symbolic.
struct RefEntry {
  std::string name;
  std::string target;            // raw id bytes; empty when symbolic
  std::string symbolic_target;   // the named reference; empty when direct
};

// One edit of a reference transaction, applied to the reference itself.
// With `new_target`, the reference is created or must already point there
// (a keep ref is made or confirmed); without it, the reference is deleted
// with its reflog and must still point at `expected`.
struct RefEdit {
  std::string name;
  std::optional<std::string> new_target;
  std::string expected;
};

// A rename or copy the tree diff reports.
struct RenameOrCopy {
  std::string source_path;  // "/"-joined, bytes as stored
  std::string target_path;
  uint32_t source_mode = 0;
  uint32_t target_mode = 0;
  std::string source_id;
};

class GitRepo {
 public:
  virtual ~GitRepo() = default;

  virtual HashKind hash_kind() const = 0;
  virtual const std::filesystem::path& git_dir() const = 0;

  virtual RepoResult<RawObject> read(std::string_view id) = 0;
  virtual RepoResult<bool> exists(std::string_view id) = 0;
  // The id the object would have; refuses what the hashing refuses.
  virtual RepoResult<std::string> hash(ObjectType type, std::string_view data) = 0;
  virtual RepoResult<std::string> write(ObjectType type, std::string_view data) = 0;

  // Loose and packed references whose names start with `prefix`.
  virtual RepoResult<std::vector<RefEntry>> list_refs(std::string_view prefix) = 0;
  // All edits or none; the reflog entries carry `message`.
  virtual RepoResult<void> apply(const std::vector<RefEdit>& edits, std::string_view message) = 0;
  // Forget cached packed references.
  virtual void reload_refs() = 0;

  // Renames and copies between two trees (full paths; renames and copies
  // from changed entries, at least 50% alike, limit 1000; empty files left
  // out; contents compared as stored).
  virtual RepoResult<std::vector<RenameOrCopy>> renames_and_copies(std::string_view old_tree,
                                                                   std::string_view new_tree) = 0;

  // Another handle on the same repository, for use on the calling thread.
  virtual RepoResult<std::unique_ptr<GitRepo>> reopen() const = 0;
};

// Configuration values that take precedence over the repository's own, in
// the order given; a later value of the same key wins.
using ConfigOverrides = std::vector<std::pair<std::string, std::string>>;

// Opens the git directory at `git_dir` as it stands (no ".git" appended, no
// parent searched), after reading its configuration strictly (see
// repo_config.h). The committer identity of `overrides` is what reflog
// entries record. `git_program` serves the repositories the library cannot
// open itself (SHA-256).
RepoResult<std::unique_ptr<GitRepo>> open_git_repo(const std::filesystem::path& git_dir, ConfigOverrides overrides,
                                                   const std::filesystem::path& git_program);

// The ids the repository lists as shallow (its "shallow" file), as raw bytes;
// empty when there is none.
RepoResult<std::vector<std::string>> read_shallow_ids(const std::filesystem::path& git_dir, HashKind kind);

}  // namespace vz_lib::git_backend
