// The operation store: immutable, content-addressed records of every change
// to a repository (operations) and of the state of its refs after each
// change (views), the ids that name them, the ref targets a view holds, and
// the interface every operation store implements with its error.
//
// Ids are the BLAKE2b-512 digests of the records' content-hash streams (see
// content_hash.h), never of stored bytes. The root operation and the root
// view have ids of 64 zero bytes and are answered by a store without files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/error.h"
#include "vz_lib/merge.h"
#include "vz_lib/object_id.h"
#include "vz_lib/ref_name.h"

namespace vz_lib::object_id {

struct OperationIdTag {
  static constexpr std::string_view kTypeName = "OperationId";
  static constexpr std::string_view kObjectType = "operation";
  static constexpr bool kReverseHex = false;
};
struct ViewIdTag {
  static constexpr std::string_view kTypeName = "ViewId";
  static constexpr std::string_view kObjectType = "view";
  static constexpr bool kReverseHex = false;
};

}  // namespace vz_lib::object_id

namespace vz_lib::op_store {

using backend::CommitId;
using object_id::HexPrefix;
using object_id::PrefixResolution;
using ref_name::GitRefNameBuf;
using ref_name::RefNameBuf;
using ref_name::RemoteNameBuf;
using ref_name::RemoteRefSymbol;
using ref_name::WorkspaceNameBuf;

// The id of an operation record; lower-case hex in file names and messages.
// {fmt} honours width and precision: fmt::format("{:.12}", id).
using OperationId = object_id::Id<object_id::OperationIdTag>;
// The id of a view record, with the same forms.
using ViewId = object_id::Id<object_id::ViewIdTag>;

// The length of every id the file-based store writes.
inline constexpr size_t kOperationIdLength = 64;

// --- Ref targets -----------------------------------------------------------------

// Where a ref points: a merge of optional commit ids. One absent term is
// the absent target (the ref does not exist), one present term a normal
// target, three or more terms a conflict.
class RefTarget {
 public:
  using Term = std::optional<CommitId>;

  // The absent target.
  RefTarget() : merge_(merge::Merge<Term>::resolved(std::nullopt)) {}
  static RefTarget absent() { return RefTarget(); }
  // The one absent target shared by every lookup that misses.
  static const RefTarget& absent_ref();
  static RefTarget normal(CommitId id) { return RefTarget(merge::Merge<Term>::resolved(std::move(id))); }
  static RefTarget from_merge(merge::Merge<Term> merge) { return RefTarget(std::move(merge)); }

  bool is_absent() const { return !merge_.is_present(); }
  bool is_present() const { return merge_.is_present(); }
  bool has_conflict() const { return !merge_.is_resolved(); }
  // The id of a normal target, else null.
  const CommitId* as_normal() const {
    return merge_.is_resolved() && merge_.first() ? &*merge_.first() : nullptr;
  }
  const merge::Merge<Term>& as_merge() const { return merge_; }
  merge::Merge<Term> into_merge() && { return std::move(merge_); }

  // Hashes as its merge: the term count, then each term as an optional id.
  void hash_content(content_hash::Blake2b512& state) const { merge_.hash_content(state); }
  // RefTarget { merge: Merge([Some(CommitId("..")), None, ...]) }
  std::string debug_string() const;

  friend bool operator==(const RefTarget&, const RefTarget&) = default;

 private:
  explicit RefTarget(merge::Merge<Term> merge) : merge_(std::move(merge)) {}
  merge::Merge<Term> merge_;
};

// The tracking state of a remote ref; the number is stored and hashed.
enum class RemoteRefState : uint32_t { kUntracked = 0, kTracked = 1 };

// A ref on a remote: its target and whether it is tracked.
struct RemoteRef {
  RefTarget target;
  RemoteRefState state = RemoteRefState::kUntracked;

  // The absent target, untracked.
  static RemoteRef absent() { return RemoteRef(); }
  // The one absent remote ref shared by every lookup that misses.
  static const RemoteRef& absent_ref();
  bool is_present() const { return target.is_present(); }

  // The target, then the state number as u32.
  void hash_content(content_hash::Blake2b512& state) const;

  friend bool operator==(const RemoteRef&, const RemoteRef&) = default;
};

using RefTargetMap = std::map<RefNameBuf, RefTarget, std::less<>>;
using RemoteRefMap = std::map<RefNameBuf, RemoteRef, std::less<>>;

// What a view knows of one remote.
struct RemoteView {
  RemoteRefMap bookmarks;
  RemoteRefMap tags;

  void hash_content(content_hash::Blake2b512& state) const;
  friend bool operator==(const RemoteView&, const RemoteView&) = default;
};

using RemoteViewMap = std::map<RemoteNameBuf, RemoteView, std::less<>>;

// Picks the bookmark map or the tag map of a remote view.
using RemoteRefSelector = RemoteRefMap RemoteView::*;

// Every remote ref of the selected maps of all remotes, by symbol (ref name,
// then remote name): a k-way merge over one sorted source per remote. Pulled
// one item at a time; it borrows the remote views.
class FlattenedRemoteRefs {
 public:
  using Item = std::pair<RemoteRefSymbol, const RemoteRef*>;

  FlattenedRemoteRefs(const RemoteViewMap& remote_views, RemoteRefSelector selector);
  // The next item, or none at the end.
  std::optional<Item> next();

 private:
  struct Source {
    std::string_view remote;
    RemoteRefMap::const_iterator current;
    RemoteRefMap::const_iterator end;
    RemoteRefSymbol symbol() const { return {current->first, remote}; }
  };
  void sift_down(size_t pos);

  std::vector<Source> heap_;  // a min-heap by current symbol
};

// flatten_remote_refs over the remotes of a view, in remote-name order.
inline FlattenedRemoteRefs flatten_remote_refs(const RemoteViewMap& remote_views, RemoteRefSelector selector) {
  return FlattenedRemoteRefs(remote_views, selector);
}

// One row of a join of local refs with the remote refs of the same name.
struct RefViewRow {
  std::string_view name;
  const RefTarget* local_target;  // the shared absent target for names only on remotes
  std::vector<FlattenedRemoteRefs::Item> remote_refs;  // in remote-name order
};

// The join of a local ref map with the selected remote maps, by name: one
// row per name that exists locally or on some remote, in name order.
class RefViewsJoin {
 public:
  RefViewsJoin(const RefTargetMap& local, const RemoteViewMap& remote_views, RemoteRefSelector selector);
  std::optional<RefViewRow> next();

 private:
  RefTargetMap::const_iterator local_;
  RefTargetMap::const_iterator local_end_;
  FlattenedRemoteRefs remote_;
  std::optional<FlattenedRemoteRefs::Item> peeked_;
};

inline RefViewsJoin merge_join_ref_views(const RefTargetMap& local, const RemoteViewMap& remote_views,
                                         RemoteRefSelector selector) {
  return RefViewsJoin(local, remote_views, selector);
}

// --- Records ---------------------------------------------------------------------

// The state of every ref after an operation. Fields in hashing order.
struct View {
  std::unordered_set<CommitId> head_ids;
  RefTargetMap local_bookmarks;
  RefTargetMap local_tags;
  RemoteViewMap remote_views;
  std::map<GitRefNameBuf, RefTarget, std::less<>> git_refs;
  RefTarget git_head;
  std::map<WorkspaceNameBuf, CommitId, std::less<>> wc_commit_ids;

  // The root view: the root commit as the only head, nothing else.
  static View make_root(CommitId root_commit_id);

  // Head ids sorted by bytes, then every map in key order.
  void hash_content(content_hash::Blake2b512& state) const;
  friend bool operator==(const View&, const View&) = default;
};

// Who made an operation, when and why.
struct OperationMetadata {
  backend::Timestamp start_time;
  backend::Timestamp end_time;
  std::string description;
  std::string hostname;
  std::string username;
  bool is_snapshot = false;
  std::optional<WorkspaceNameBuf> workspace_name;
  std::map<std::string, std::string, std::less<>> attributes;

  friend bool operator==(const OperationMetadata&, const OperationMetadata&) = default;
};

using CommitPredecessors = std::map<CommitId, std::vector<CommitId>>;

// One change to a repository. Only the root operation has no parents.
struct Operation {
  ViewId view_id;
  std::vector<OperationId> parents;  // in the writer's order
  OperationMetadata metadata;
  // Absent and present-but-empty differ: they are stored and hashed apart.
  std::optional<CommitPredecessors> commit_predecessors;

  // The root operation: the given view, no parents, zero times, empty
  // texts, and commit predecessors present and empty.
  static Operation make_root(ViewId root_view_id);

  void hash_content(content_hash::Blake2b512& state) const;
  friend bool operator==(const Operation&, const Operation&) = default;
};

// What an operation store is opened with, so that it can answer for the
// root operation and the root view without files.
struct RootOperationData {
  CommitId root_commit_id;

  // RootOperationData { root_commit_id: CommitId("..") }
  std::string debug_string() const;
};

// --- Errors ----------------------------------------------------------------------

// The failure of an operation-store operation. Texts (hash: the id's hex;
// object_type: "operation" or "view"):
//   kObjectNotFound  "Object {hash} of type {object_type} not found"
//   kReadObject      "Error when reading object {hash} of type {object_type}"
//   kWriteObject     "Could not write object of type {object_type}"
//   kOther           the wrapped error's own text, and its cause
struct OpStoreError {
  enum class Kind { kObjectNotFound, kReadObject, kWriteObject, kOther };

  Kind kind = Kind::kOther;
  std::string object_type;
  std::string hash;
  ErrorPtr source;  // the cause; for kOther the wrapped error

  static OpStoreError object_not_found(std::string object_type, std::string hash, ErrorPtr source);
  static OpStoreError read_object(std::string object_type, std::string hash, ErrorPtr source);
  static OpStoreError write_object(std::string object_type, ErrorPtr source);
  static OpStoreError other(ErrorPtr wrapped);
  static OpStoreError other(std::string text) { return other(make_error(std::move(text))); }

  std::string message() const;
  // The cause; for kOther the wrapped error's own cause.
  ErrorPtr cause() const;
  ErrorPtr to_error() const;
  // ObjectNotFound { object_type: "..", hash: "..", source: .. }, Other(..)
  std::string debug_string() const;
};

template <typename T>
using OpStoreResult = std::expected<T, OpStoreError>;

// The failure to turn decoded stored messages into records. Texts:
//   kInvalidHashLength           "Invalid hash length (expected {} bytes, got {} bytes)"
//   kInvalidRemoteRefStateValue  "Invalid remote ref state value {}"
//   kEvenNumberOfRefTargetTerms  "Invalid number of ref target terms {}"
//   kEmptyGitTagName             "Git ref refs/tags/ names no tag"
//   kGitRemoteHoldsTags          "Remote git already holds tags in a view whose git tags were never migrated"
// The last two reject views stored without the git-tag migration flag that
// the migration cannot read without losing a tag.
struct PostDecodeError {
  enum class Kind {
    kInvalidHashLength,
    kInvalidRemoteRefStateValue,
    kEvenNumberOfRefTargetTerms,
    kEmptyGitTagName,
    kGitRemoteHoldsTags,
  };

  Kind kind;
  size_t expected = 0;  // kInvalidHashLength
  size_t actual = 0;    // kInvalidHashLength; the term count of kEvenNumberOfRefTargetTerms
  int32_t state = 0;    // kInvalidRemoteRefStateValue

  static PostDecodeError invalid_hash_length(size_t expected, size_t actual) {
    return {Kind::kInvalidHashLength, expected, actual, 0};
  }
  static PostDecodeError invalid_remote_ref_state(int32_t state) {
    return {Kind::kInvalidRemoteRefStateValue, 0, 0, state};
  }
  static PostDecodeError even_number_of_terms(size_t count) {
    return {Kind::kEvenNumberOfRefTargetTerms, 0, count, 0};
  }

  std::string message() const;
  ErrorPtr source() const { return nullptr; }
  // InvalidHashLength { expected: 64, actual: 63 }, InvalidRemoteRefStateValue(2), ...
  std::string debug_string() const;
  friend bool operator==(const PostDecodeError&, const PostDecodeError&) = default;
};

// --- The interface -----------------------------------------------------------------

// A store of operations and views. Every operation is const and safe to call
// from several threads at once; each completes before it returns.
class OpStore {
 public:
  virtual ~OpStore() = default;

  // The name under which the store factories know the implementation.
  virtual std::string_view name() const = 0;
  virtual const OperationId& root_operation_id() const = 0;
  // The root view id gives the root view without touching storage; an id
  // never written gives kObjectNotFound.
  virtual OpStoreResult<View> read_view(const ViewId& id) const = 0;
  // Equal views give equal ids.
  virtual OpStoreResult<ViewId> write_view(const View& view) const = 0;
  // The root operation id gives the root operation without touching storage.
  virtual OpStoreResult<Operation> read_operation(const OperationId& id) const = 0;
  // The operation must have a parent (a programming error otherwise).
  virtual OpStoreResult<OperationId> write_operation(const Operation& operation) const = 0;
  virtual OpStoreResult<PrefixResolution<OperationId>> resolve_operation_id_prefix(
      const HexPrefix& prefix) const = 0;
  // Removes the records unreachable from `head_ids` whose files are not
  // newer than `cutoff_time`.
  virtual OpStoreResult<void> gc(std::span<const OperationId> head_ids,
                                 std::chrono::system_clock::time_point cutoff_time) const = 0;

  virtual std::string debug_string() const = 0;
};

}  // namespace vz_lib::op_store
