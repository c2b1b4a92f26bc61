/*
 * Gives the store's backend value types their content hashing and debug text, and builds and
 * describes BackendError values. Tree values, trees and commits feed their fields into a
 * Blake2b-512 state in a fixed order, and tree values first hash the index of their variant
 * alternative. BackendError is a single struct whose kind decides which fields its constructors
 * fill and how message, cause and debug_string read them. Tree lookup binary-searches entries
 * sorted by internal name, and empty_copy_record_stream returns a stream that ends at once.
 */
#include "vz_lib/backend.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/text_util.h"
#include "vz_lib/error_value.h"

namespace vz_lib::backend {
namespace {

// Hashes an alternative's index as the content hash numbers enumerations.
void hash_index(uint32_t index, content_hash::Blake2b512& state) {
  content_hash::ContentHash<uint32_t>::hash(index, state);
}

class EmptyCopyRecordStream final : public CopyRecordStream {
 public:
  // Returning nullopt at once ends the stream with no records.
  std::optional<BackendResult<CopyRecord>> next() override { return std::nullopt; }
};

// Fills the fields shared by the per-object error kinds; all other fields keep their defaults.
BackendError with_object(BackendError::Kind kind, std::string object_type, std::string hash,
                         ErrorPtr source) {
  BackendError e;
  e.kind = kind;
  e.object_type = std::move(object_type);
  e.hash = std::move(hash);
  e.source = std::move(source);
  return e;
}

std::string source_debug(const ErrorPtr& source) {
  // A missing source prints as None.
  return source ? debug_quote(source->message()) : std::string("None");
}

}  // namespace

void TreeValue::hash_content(content_hash::Blake2b512& state) const {
  // The alternative's index is hashed first, so values of different kinds with equal payloads hash
  // apart; reordering the variant's alternatives changes every tree value hash.
  hash_index(static_cast<uint32_t>(value_.index()), state);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // Files hash id, executable flag and copy id in that order; the other kinds hash their
        // payload directly.
        if constexpr (std::is_same_v<V, File>) {
          content_hash::hash(v.id, state);
          content_hash::hash(v.executable, state);
          content_hash::hash(v.copy_id, state);
        } else {
          content_hash::hash(v, state);
        }
      },
      value_);
}

std::string TreeValue::debug_string() const {
  switch (kind()) {
    case Kind::kFile: {
      const File& f = *as_file();
      return fmt::format("File {{ id: {}, executable: {}, copy_id: {} }}", f.id.debug_string(), f.executable,
                         f.copy_id.debug_string());
    }
    case Kind::kSymlink:
      return fmt::format("Symlink({})", as_symlink()->debug_string());
    case Kind::kTree:
      return fmt::format("Tree({})", as_tree()->debug_string());
    case Kind::kGitSubmodule:
      break;
  }
  // kGitSubmodule falls out of the switch to this return.
  return fmt::format("GitSubmodule({})", as_git_submodule()->debug_string());
}

const TreeValue* Tree::value(std::string_view name) const {
  // The binary search relies on entries_ being sorted by as_internal_str(); with any other order,
  // lookups can miss entries.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name, [](const Entry& e, std::string_view n) {
    return e.first.as_internal_str() < n;
  });
  // lower_bound finds the first entry not less than name, so an equality check is still needed;
  // nullptr means no such entry.
  if (it == entries_.end() || it->first.as_internal_str() != name) return nullptr;
  return &it->second;
}

void Tree::hash_content(content_hash::Blake2b512& state) const {
  // Hashing the entry count before the entries makes the number of entries part of the hash.
  content_hash::ContentHash<uint64_t>::hash(entries_.size(), state);
  for (const auto& [name, value] : entries_) {
    content_hash::hash(name, state);
    content_hash::hash(value, state);
  }
}

void Commit::hash_content(content_hash::Blake2b512& state) const {
  // Field order is part of the hash; reordering or adding lines changes every commit's hash.
  content_hash::hash(parents, state);
  content_hash::hash(predecessors, state);
  content_hash::hash(root_tree, state);
  content_hash::hash(conflict_labels, state);
  content_hash::hash(change_id, state);
  content_hash::hash(description, state);
  content_hash::hash(author, state);
  content_hash::hash(committer, state);
  content_hash::hash(secure_sig, state);
}

// The root commit sets only a resolved empty tree and the given change id; every other field keeps
// its default.
Commit make_root_commit(ChangeId root_change_id, TreeId empty_tree_id) {
  Commit commit;
  commit.root_tree = merge::Merge<TreeId>::resolved(std::move(empty_tree_id));
  commit.change_id = std::move(root_change_id);
  return commit;
}

BackendError BackendError::invalid_hash_length(std::string object_type, std::string hash, size_t expected,
                                               size_t actual) {
  // Only this kind fills expected and actual, which the message shows as byte counts.
  BackendError e = with_object(Kind::kInvalidHashLength, std::move(object_type), std::move(hash), nullptr);
  e.expected = expected;
  e.actual = actual;
  return e;
}

BackendError BackendError::invalid_utf8(std::string object_type, std::string hash, ErrorPtr source) {
  return with_object(Kind::kInvalidUtf8, std::move(object_type), std::move(hash), std::move(source));
}

BackendError BackendError::object_not_found(std::string object_type, std::string hash, ErrorPtr source) {
  return with_object(Kind::kObjectNotFound, std::move(object_type), std::move(hash), std::move(source));
}

BackendError BackendError::read_object(std::string object_type, std::string hash, ErrorPtr source) {
  return with_object(Kind::kReadObject, std::move(object_type), std::move(hash), std::move(source));
}

BackendError BackendError::read_access_denied(std::string object_type, std::string hash, ErrorPtr source) {
  return with_object(Kind::kReadAccessDenied, std::move(object_type), std::move(hash), std::move(source));
}

BackendError BackendError::read_file(repo_path::RepoPathBuf path, FileId id, ErrorPtr source) {
  BackendError e;
  e.kind = Kind::kReadFile;
  e.path = std::move(path);
  e.id = std::move(id);
  e.source = std::move(source);
  return e;
}

BackendError BackendError::write_object(std::string object_type, ErrorPtr source) {
  // No hash exists for an object that failed to be written, so hash is left empty.
  return with_object(Kind::kWriteObject, std::move(object_type), std::string(), std::move(source));
}

BackendError BackendError::other(ErrorPtr wrapped) {
  BackendError e;
  e.kind = Kind::kOther;
  e.source = std::move(wrapped);
  return e;
}

BackendError BackendError::unsupported(std::string text) {
  BackendError e;
  e.kind = Kind::kUnsupported;
  e.text = std::move(text);
  return e;
}

std::string BackendError::message() const {
  switch (kind) {
    case Kind::kInvalidHashLength:
      return fmt::format("Invalid hash length for object of type {} (expected {} bytes, got {} bytes): {}",
                         object_type, expected, actual, hash);
    case Kind::kInvalidUtf8:
      return fmt::format("Invalid UTF-8 for object {} of type {}", hash, object_type);
    case Kind::kObjectNotFound:
      return fmt::format("Object {} of type {} not found", hash, object_type);
    case Kind::kReadObject:
      return fmt::format("Error when reading object {} of type {}", hash, object_type);
    case Kind::kReadAccessDenied:
      return fmt::format("Access denied to read object {} of type {}", hash, object_type);
    case Kind::kReadFile:
      return fmt::format("Error when reading file content for file {} with id {}",
                         path.as_internal_file_string(), id.hex());
    case Kind::kWriteObject:
      return fmt::format("Could not write object of type {}", object_type);
    case Kind::kOther:
      // kOther shows the wrapped error's own text, or an empty string when none is set.
      return source ? source->message() : std::string();
    case Kind::kUnsupported:
      break;
  }
  // kUnsupported shows its stored text.
  return text;
}

// Returns the next error in the chain: nothing for kinds that store no source; for kOther, the
// wrapped error's own source, since its text is already this error's message; otherwise source.
ErrorPtr BackendError::cause() const {
  switch (kind) {
    case Kind::kInvalidHashLength:
    case Kind::kUnsupported:
      return nullptr;
    case Kind::kOther:
      return source ? source->source() : nullptr;
    default:
      return source;
  }
}

ErrorPtr BackendError::to_error() const { return to_error_ptr(*this); }

std::string BackendError::debug_string() const {
  switch (kind) {
    case Kind::kInvalidHashLength:
      return fmt::format("InvalidHashLength {{ expected: {}, actual: {}, object_type: {}, hash: {} }}", expected,
                         actual, debug_quote(object_type), debug_quote(hash));
    case Kind::kInvalidUtf8:
    case Kind::kObjectNotFound:
    case Kind::kReadObject:
    case Kind::kReadAccessDenied: {
      // The table is indexed by Kind's numeric value, so its entries must line up with Kind's
      // declaration order.
      static constexpr const char* kNames[] = {"", "InvalidUtf8", "ObjectNotFound", "ReadObject",
                                               "ReadAccessDenied"};
      return fmt::format("{} {{ object_type: {}, hash: {}, source: {} }}", kNames[static_cast<int>(kind)],
                         debug_quote(object_type), debug_quote(hash), source_debug(source));
    }
    case Kind::kReadFile:
      return fmt::format("ReadFile {{ path: {}, id: {}, source: {} }}", path.debug_string(), id.debug_string(),
                         source_debug(source));
    case Kind::kWriteObject:
      return fmt::format("WriteObject {{ object_type: {}, source: {} }}", debug_quote(object_type),
                         source_debug(source));
    case Kind::kOther:
      return fmt::format("Other({})", source_debug(source));
    case Kind::kUnsupported:
      break;
  }
  return fmt::format("Unsupported({})", debug_quote(text));
}

// Each call returns a new stream that yields no records.
std::unique_ptr<CopyRecordStream> empty_copy_record_stream() {
  return std::make_unique<EmptyCopyRecordStream>();
}

}  // namespace vz_lib::backend
