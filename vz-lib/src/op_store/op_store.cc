/*
 * Implements the op store's value types: the shared absent refs, content hashing of views, remote
 * views and operations, a sorted stream over remote refs and its join with local refs, and the
 * error texts. FlattenedRemoteRefs merges the ref maps of all remotes into one stream ordered by
 * symbol. RefViewsJoin reads that stream alongside the local map to give one row per name. Hash
 * functions feed fields in a fixed order, so that order is part of every resulting hash.
 */
#include "vz_lib/op_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/text_util.h"
#include "vz_lib/error_value.h"

namespace vz_lib::op_store {
namespace {

std::string source_debug(const ErrorPtr& source) { return source ? debug_quote(source->message()) : "None"; }

}  // namespace

// --- Ref targets -----------------------------------------------------------------

const RefTarget& RefTarget::absent_ref() {
  // One function-local static per type, built on first use; every absent lookup returns this
  // object, which is why callers may compare by address.
  static const RefTarget absent;
  return absent;
}

std::string RefTarget::debug_string() const {
  std::string terms;
  for (const Term& term : merge_) {
    if (!terms.empty()) terms += ", ";
    // Present terms print as Some(id) and absent ones as None, in merge order.
    terms += term ? fmt::format("Some({})", term->debug_string()) : "None";
  }
  return fmt::format("RefTarget {{ merge: Merge([{}]) }}", terms);
}

const RemoteRef& RemoteRef::absent_ref() {
  static const RemoteRef absent;
  return absent;
}

void RemoteRef::hash_content(content_hash::Blake2b512& state) const {
  target.hash_content(state);
  // The state goes in after the target, as its enum value widened to uint32.
  content_hash::hash(static_cast<uint32_t>(this->state), state);
}

void RemoteView::hash_content(content_hash::Blake2b512& state) const {
  content_hash::hash(bookmarks, state);
  content_hash::hash(tags, state);
}

FlattenedRemoteRefs::FlattenedRemoteRefs(const RemoteViewMap& remote_views, RemoteRefSelector selector) {
  for (const auto& [remote, view] : remote_views) {
    const RemoteRefMap& refs = view.*selector;
    if (!refs.empty()) heap_.push_back(Source{remote, refs.begin(), refs.end()});
  }
  // Sources are kept only for remotes whose selected map is non-empty, then heapified bottom-up:
  // with 5 sources, sift_down runs at positions 1 and then 0, the last parents.
  for (size_t pos = heap_.size() / 2; pos-- > 0;) sift_down(pos);
}

// Returns the smallest entry across all remotes, then advances that source; an exhausted root is
// replaced by the last source. Either way the root is sifted down to restore the heap. Items point
// into the caller's maps, so they last only as long as those maps do.
std::optional<FlattenedRemoteRefs::Item> FlattenedRemoteRefs::next() {
  if (heap_.empty()) return std::nullopt;
  Source& root = heap_.front();
  // Built before advancing, since an exhausted root is overwritten below.
  Item item{root.symbol(), &root.current->second};
  if (++root.current == root.end) {
    root = heap_.back();
    heap_.pop_back();
  }
  if (!heap_.empty()) sift_down(0);
  return item;
}

// Min-heap on symbol: pos swaps with its smaller child while that child is strictly less, so equal
// symbols stop the sift.
void FlattenedRemoteRefs::sift_down(size_t pos) {
  for (;;) {
    const size_t left = 2 * pos + 1;
    if (left >= heap_.size()) return;
    size_t child = left;
    if (left + 1 < heap_.size() && heap_[left + 1].symbol() < heap_[left].symbol()) child = left + 1;
    if (!(heap_[child].symbol() < heap_[pos].symbol())) return;
    std::swap(heap_[child], heap_[pos]);
    pos = child;
  }
}

RefViewsJoin::RefViewsJoin(const RefTargetMap& local, const RemoteViewMap& remote_views, RemoteRefSelector selector)
    : local_(local.begin()), local_end_(local.end()), remote_(remote_views, selector), peeked_(remote_.next()) {}

// A sort-merge join in which both inputs ascend by name and the smaller head name becomes the row.
// A local name equal to the remote head takes the local side with it, and a remote-only name gets
// the absent target. All remote entries with that name are consecutive, because the stream orders
// by name first, and they all go into the row. E.g. local a and c with remotes a@origin and
// b@upstream give rows a (local and a@origin), b (absent and b@upstream) and c (local only).
std::optional<RefViewRow> RefViewsJoin::next() {
  const bool has_local = local_ != local_end_;
  if (!has_local && !peeked_) return std::nullopt;
  RefViewRow row;
  if (has_local && (!peeked_ || std::string_view(local_->first) <= peeked_->first.name)) {
    row.name = local_->first;
    row.local_target = &local_->second;
    ++local_;
  } else {
    row.name = peeked_->first.name;
    row.local_target = &RefTarget::absent_ref();
  }
  while (peeked_ && peeked_->first.name == row.name) {
    row.remote_refs.push_back(*peeked_);
    peeked_ = remote_.next();
  }
  return row;
}

// --- Records ---------------------------------------------------------------------

View View::make_root(CommitId root_commit_id) {
  View view;
  view.head_ids.insert(std::move(root_commit_id));
  return view;
}

// Heads are hashed in ascending id order whatever order head_ids iterates in, with the count
// first; sorting pointers avoids copying ids.
void View::hash_content(content_hash::Blake2b512& state) const {
  std::vector<const CommitId*> heads;
  heads.reserve(head_ids.size());
  for (const auto& id : head_ids) heads.push_back(&id);
  std::sort(heads.begin(), heads.end(), [](const CommitId* a, const CommitId* b) { return *a < *b; });
  content_hash::hash(static_cast<uint64_t>(heads.size()), state);
  for (const CommitId* id : heads) content_hash::hash(*id, state);
  content_hash::hash(local_bookmarks, state);
  content_hash::hash(local_tags, state);
  content_hash::hash(remote_views, state);
  content_hash::hash(git_refs, state);
  git_head.hash_content(state);
  content_hash::hash(wc_commit_ids, state);
}

Operation Operation::make_root(ViewId root_view_id) {
  Operation operation;
  operation.view_id = std::move(root_view_id);
  operation.commit_predecessors.emplace();
  return operation;
}

// Adding, dropping or reordering a field here changes the hash of every operation.
void Operation::hash_content(content_hash::Blake2b512& state) const {
  content_hash::hash(view_id, state);
  content_hash::hash(parents, state);
  content_hash::hash(metadata.start_time, state);
  content_hash::hash(metadata.end_time, state);
  content_hash::hash(metadata.description, state);
  content_hash::hash(metadata.hostname, state);
  content_hash::hash(metadata.username, state);
  content_hash::hash(metadata.is_snapshot, state);
  content_hash::hash(metadata.workspace_name, state);
  content_hash::hash(metadata.attributes, state);
  content_hash::hash(commit_predecessors, state);
}

std::string RootOperationData::debug_string() const {
  return fmt::format("RootOperationData {{ root_commit_id: {} }}", root_commit_id.debug_string());
}

// --- Errors ----------------------------------------------------------------------

OpStoreError OpStoreError::object_not_found(std::string object_type, std::string hash, ErrorPtr source) {
  return {Kind::kObjectNotFound, std::move(object_type), std::move(hash), std::move(source)};
}

OpStoreError OpStoreError::read_object(std::string object_type, std::string hash, ErrorPtr source) {
  return {Kind::kReadObject, std::move(object_type), std::move(hash), std::move(source)};
}

OpStoreError OpStoreError::write_object(std::string object_type, ErrorPtr source) {
  return {Kind::kWriteObject, std::move(object_type), {}, std::move(source)};
}

OpStoreError OpStoreError::other(ErrorPtr wrapped) { return {Kind::kOther, {}, {}, std::move(wrapped)}; }

std::string OpStoreError::message() const {
  switch (kind) {
    case Kind::kObjectNotFound:
      return fmt::format("Object {} of type {} not found", hash, object_type);
    case Kind::kReadObject:
      return fmt::format("Error when reading object {} of type {}", hash, object_type);
    case Kind::kWriteObject:
      return fmt::format("Could not write object of type {}", object_type);
    case Kind::kOther:
      break;
  }
  // An other error has no text of its own: its message is the wrapped error's, or empty when there
  // is none.
  return source ? source->message() : std::string();
}

ErrorPtr OpStoreError::cause() const {
  // For other, the wrapped error is skipped and its own source is the cause; every other kind
  // returns its source directly.
  if (kind == Kind::kOther) return source ? source->source() : nullptr;
  return source;
}

ErrorPtr OpStoreError::to_error() const { return to_error_ptr(*this); }

std::string OpStoreError::debug_string() const {
  switch (kind) {
    case Kind::kObjectNotFound:
    case Kind::kReadObject:
      // Both kinds share one layout and differ only in the name printed.
      return fmt::format("{} {{ object_type: {}, hash: {}, source: {} }}",
                         kind == Kind::kObjectNotFound ? "ObjectNotFound" : "ReadObject", debug_quote(object_type),
                         debug_quote(hash), source_debug(source));
    case Kind::kWriteObject:
      return fmt::format("WriteObject {{ object_type: {}, source: {} }}", debug_quote(object_type),
                         source_debug(source));
    case Kind::kOther:
      break;
  }
  return fmt::format("Other({})", source_debug(source));
}

std::string PostDecodeError::message() const {
  switch (kind) {
    case Kind::kInvalidHashLength:
      return fmt::format("Invalid hash length (expected {} bytes, got {} bytes)", expected, actual);
    case Kind::kInvalidRemoteRefStateValue:
      return fmt::format("Invalid remote ref state value {}", state);
    case Kind::kEvenNumberOfRefTargetTerms:
      return fmt::format("Invalid number of ref target terms {}", actual);
    case Kind::kEmptyGitTagName:
      return "Git ref refs/tags/ names no tag";
    case Kind::kGitRemoteHoldsTags:
      break;
  }
  return "Remote git already holds tags in a view whose git tags were never migrated";
}

std::string PostDecodeError::debug_string() const {
  switch (kind) {
    case Kind::kInvalidHashLength:
      return fmt::format("InvalidHashLength {{ expected: {}, actual: {} }}", expected, actual);
    case Kind::kInvalidRemoteRefStateValue:
      return fmt::format("InvalidRemoteRefStateValue({})", state);
    case Kind::kEvenNumberOfRefTargetTerms:
      return fmt::format("EvenNumberOfRefTargetTerms({})", actual);
    case Kind::kEmptyGitTagName:
      return "EmptyGitTagName";
    case Kind::kGitRemoteHoldsTags:
      break;
  }
  return "GitRemoteHoldsTags";
}

}  // namespace vz_lib::op_store
