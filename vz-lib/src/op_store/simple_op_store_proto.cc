/*
 * Converts operation-store records (ref targets, remote refs, views and operations) to and from
 * their protocol-buffer messages. Writers emit the current forms, plus the legacy per-bookmark
 * list, and mark git tags as migrated. view_from_proto walks a stored view in a fixed sequence of
 * steps, and that order decides which of an older and a newer field wins. Every reader returns a
 * DecodeResult and stops at the first PostDecodeError, so the caller never gets a partly built
 * record. Keys repeated in stored lists go through the helper put, so the last occurrence wins.
 */
#include "op_store/simple_op_store_proto.h"

#include <string>
#include <utility>
#include <vector>

namespace vz_lib::simple_op_store {
namespace {

using op_store::CommitId;
using op_store::RefTarget;
using op_store::RemoteRef;
using op_store::RemoteRefState;
using Term = RefTarget::Term;

// Git refs under this prefix are tags; migrate_git_tags strips it, so "refs/tags/v1" becomes the
// tag "v1".
constexpr std::string_view kGitTagPrefix = "refs/tags/";
// Name of the remote view that migrated git tags are filed under.
constexpr std::string_view kGitRemoteName = "git";

// Stored ids are raw bytes, not hex, and no length check happens here; empty bytes give a
// zero-byte id.
CommitId commit_id(const std::string& bytes) { return CommitId::from_bytes(std::string_view(bytes)); }

std::string bytes_of(const CommitId& id) { return std::string(id.as_byte_view()); }

template <typename TermMessage>
void set_term(TermMessage& out, const Term& term) {
  // An absent term leaves the value unset rather than writing an empty string, so an empty commit
  // id and an absent term stay distinct on disk.
  if (term) out.set_value(bytes_of(*term));
}

template <typename TermMessage>
Term term_from(const TermMessage& term) {
  // Mirror of set_term: only an unset value reads back as absent; a set but empty value is a
  // zero-byte id.
  if (!term.has_value()) return std::nullopt;
  return commit_id(term.value());
}

// The older padded conflict form: add 0 (absent without adds), then remove i
// and add i + 1 for as long as either exists, absent past the end of its list.
RefTarget from_legacy_conflict(const pb::RefConflictLegacy& legacy) {
  // Past the end of either list the term is absent, which is how the shorter list gets padded.
  const auto term_at = [](const auto& list, int i) -> Term {
    if (i < list.size()) return commit_id(list.Get(i));
    return std::nullopt;
  };
  std::vector<Term> terms;
  terms.push_back(term_at(legacy.adds(), 0));
  // Runs until both lists are used up, so the result always has an odd count. Example: removes
  // {r0, r1}, adds {a0} gives a0, r0, absent, r1, absent. With both lists empty the loop never
  // runs and the target is one absent term.
  for (int i = 0; i < legacy.removes_size() || i + 1 < legacy.adds_size(); ++i) {
    terms.push_back(term_at(legacy.removes(), i));
    terms.push_back(term_at(legacy.adds(), i + 1));
  }
  return RefTarget::from_merge(merge::Merge<Term>::from_vec(std::move(terms)));
}

// Only 0 and 1 are known; any other number, negative included, is an error carrying that number.
DecodeResult<RemoteRefState> remote_ref_state(int32_t number) {
  switch (number) {
    case 0:
      return RemoteRefState::kUntracked;
    case 1:
      return RemoteRefState::kTracked;
    default:
      return std::unexpected(PostDecodeError::invalid_remote_ref_state(number));
  }
}

// Entries collected in stored order into a map; a repeated key keeps its
// last value (what a stable sort by key followed by last-wins gives).
template <typename Map, typename Key, typename Value>
void put(Map& map, Key&& key, Value&& value) {
  // insert_or_assign rather than emplace, so a later duplicate overwrites the earlier one.
  map.insert_or_assign(std::forward<Key>(key), std::forward<Value>(value));
}

// Copies tag refs out of git_refs into remote "git" as tracked remote tags; git_refs itself keeps
// them unchanged.
DecodeResult<void> migrate_git_tags(op_store::View& view) {
  op_store::RemoteRefMap tags;
  for (const auto& [name, target] : view.git_refs) {
    if (!name.starts_with(kGitTagPrefix)) continue;
    // The bare prefix names no tag and fails the whole view read.
    if (name.size() == kGitTagPrefix.size()) {
      return std::unexpected(PostDecodeError{PostDecodeError::Kind::kEmptyGitTagName});
    }
    tags.emplace(name.substr(kGitTagPrefix.size()), RemoteRef{target, RemoteRefState::kTracked});
  }
  // Returning before operator[] below keeps views without git tags from gaining an empty "git"
  // remote view.
  if (tags.empty()) return {};
  auto& git_view = view.remote_views[std::string(kGitRemoteName)];
  // Tags already held under "git" are neither overwritten nor combined; the read fails instead.
  if (!git_view.tags.empty()) return std::unexpected(PostDecodeError{PostDecodeError::Kind::kGitRemoteHoldsTags});
  git_view.tags = std::move(tags);
  return {};
}

}  // namespace

// Positions alternate add, remove, add: the target [a, absent, b] becomes adds {a, b} and one
// remove with no value, and an absent target becomes a single unset add.
pb::RefTarget ref_target_to_proto(const RefTarget& target) {
  pb::RefTarget proto;
  auto* conflict = proto.mutable_conflict();
  const auto& merge = target.as_merge();
  for (size_t i = 0; i < merge.size(); ++i) {
    set_term(i % 2 == 0 ? *conflict->add_adds() : *conflict->add_removes(), merge[i]);
  }
  return proto;
}

DecodeResult<RefTarget> ref_target_from_proto(const pb::RefTarget* proto) {
  // A missing field reads as the absent target, not as an error.
  if (proto == nullptr) return RefTarget::absent();
  switch (proto->value_case()) {
    case pb::RefTarget::kCommitId:
      // A present but empty id gives a normal target with a zero-byte id, not the absent target.
      return RefTarget::normal(commit_id(proto->commit_id()));
    case pb::RefTarget::kConflictLegacy:
      return from_legacy_conflict(proto->conflict_legacy());
    case pb::RefTarget::kConflict: {
      const auto& conflict = proto->conflict();
      const auto adds = static_cast<size_t>(conflict.adds_size());
      const auto removes = static_cast<size_t>(conflict.removes_size());
      // Checked before indexing: adds(0) below is only reachable because adds is at least 1 here.
      // Example: 2 adds and 2 removes fail with 4.
      if (adds != removes + 1) return std::unexpected(PostDecodeError::even_number_of_terms(adds + removes));
      std::vector<Term> terms;
      terms.reserve(adds + removes);
      terms.push_back(term_from(conflict.adds(0)));
      // Interleaves add 0, then remove i and add i+1, undoing the position split of
      // ref_target_to_proto.
      for (size_t i = 0; i < removes; ++i) {
        terms.push_back(term_from(conflict.removes(static_cast<int>(i))));
        terms.push_back(term_from(conflict.adds(static_cast<int>(i + 1))));
      }
      return RefTarget::from_merge(merge::Merge<Term>::from_vec(std::move(terms)));
    }
    // A present RefTarget message with no alternative set falls through to the error below,
    // reported as zero terms.
    case pb::RefTarget::VALUE_NOT_SET:
      break;
  }
  return std::unexpected(PostDecodeError::even_number_of_terms(0));
}

void remote_refs_to_proto(const op_store::RemoteRefMap& refs, google::protobuf::RepeatedPtrField<pb::RemoteRef>& out) {
  // The map iterates in name order, so messages come out sorted by name.
  out.Reserve(static_cast<int>(refs.size()));
  for (const auto& [name, ref] : refs) {
    auto* proto = out.Add();
    proto->set_name(name);
    for (const Term& term : ref.target.as_merge()) set_term(*proto->add_target_terms(), term);
    // The state is stored as its underlying number; remote_ref_state reads it back and accepts
    // only 0 and 1.
    proto->set_state(static_cast<pb::RemoteRefState>(ref.state));
  }
}

DecodeResult<op_store::RemoteRefMap> remote_refs_from_proto(
    const google::protobuf::RepeatedPtrField<pb::RemoteRef>& refs) {
  op_store::RemoteRefMap out;
  for (const auto& proto : refs) {
    std::vector<Term> terms;
    terms.reserve(static_cast<size_t>(proto.target_terms_size()));
    for (const auto& term : proto.target_terms()) terms.push_back(term_from(term));
    // The term count is checked before the state, so a ref with two terms and state 5 reports the
    // term count; zero terms fail too.
    if (terms.size() % 2 == 0) return std::unexpected(PostDecodeError::even_number_of_terms(terms.size()));
    auto state = remote_ref_state(static_cast<int32_t>(proto.state()));
    if (!state) return std::unexpected(state.error());
    put(out, proto.name(), RemoteRef{RefTarget::from_merge(merge::Merge<Term>::from_vec(std::move(terms))), *state});
  }
  return out;
}

void bookmark_views_to_proto_legacy(const op_store::RefTargetMap& local_bookmarks,
                                    const op_store::RemoteViewMap& remote_views,
                                    google::protobuf::RepeatedPtrField<pb::Bookmark>& out) {
  // Yields one row per name found locally or among any remote's bookmarks.
  auto rows = op_store::merge_join_ref_views(local_bookmarks, remote_views, &op_store::RemoteView::bookmarks);
  while (auto row = rows.next()) {
    // A name with no local bookmark still gets a local_target, written as the absent target.
    auto* bookmark = out.Add();
    bookmark->set_name(std::string(row->name));
    *bookmark->mutable_local_target() = ref_target_to_proto(*row->local_target);
    for (const auto& [symbol, ref] : row->remote_refs) {
      auto* remote = bookmark->add_remote_bookmarks();
      remote->set_remote_name(std::string(symbol.remote));
      *remote->mutable_target() = ref_target_to_proto(ref->target);
      // Written even for the zero value, so has_state is true on read.
      remote->set_state(static_cast<pb::RemoteRefState>(ref->state));
    }
  }
}

// Remote refs are written twice, inside the legacy bookmark list and again in remote_views, and
// view_from_proto lets the second replace the first. The single working-copy id and legacy git
// HEAD fields are never written.
pb::View view_to_proto(const op_store::View& view) {
  pb::View proto;
  for (const auto& [name, id] : view.wc_commit_ids) (*proto.mutable_wc_commit_ids())[name] = bytes_of(id);
  for (const auto& id : view.head_ids) proto.add_head_ids(bytes_of(id));
  bookmark_views_to_proto_legacy(view.local_bookmarks, view.remote_views, *proto.mutable_bookmarks());
  for (const auto& [name, target] : view.local_tags) {
    auto* tag = proto.add_local_tags();
    tag->set_name(name);
    *tag->mutable_target() = ref_target_to_proto(target);
  }
  for (const auto& [name, remote] : view.remote_views) {
    auto* remote_view = proto.add_remote_views();
    remote_view->set_name(name);
    remote_refs_to_proto(remote.bookmarks, *remote_view->mutable_bookmarks());
    remote_refs_to_proto(remote.tags, *remote_view->mutable_tags());
  }
  for (const auto& [name, target] : view.git_refs) {
    auto* git_ref = proto.add_git_refs();
    git_ref->set_name(name);
    *git_ref->mutable_target() = ref_target_to_proto(target);
  }
  *proto.mutable_git_head() = ref_target_to_proto(view.git_head);
  // Tells the reader the git tags are already under remote "git"; without it, reading back a view
  // whose "git" remote holds tags would fail in migrate_git_tags.
  proto.set_has_git_refs_migrated_to_remote_tags(true);
  return proto;
}

DecodeResult<op_store::RemoteViewMap> remote_views_from_proto(
    const google::protobuf::RepeatedPtrField<pb::RemoteView>& views) {
  op_store::RemoteViewMap out;
  for (const auto& proto : views) {
    auto bookmarks = remote_refs_from_proto(proto.bookmarks());
    if (!bookmarks) return std::unexpected(bookmarks.error());
    auto tags = remote_refs_from_proto(proto.tags());
    if (!tags) return std::unexpected(tags.error());
    // Remote views repeated by name keep the last message.
    put(out, proto.name(), op_store::RemoteView{std::move(*bookmarks), std::move(*tags)});
  }
  return out;
}

DecodeResult<op_store::View> view_from_proto(pb::View proto) {
  op_store::View view;
  // 1. Working-copy commits: the older single id is the workspace "default".
  if (!proto.wc_commit_id().empty()) {
    // The older single id goes in first, so a "default" entry in the map, put afterwards,
    // overrides it.
    put(view.wc_commit_ids, std::string(ref_name::kDefaultWorkspaceName), commit_id(proto.wc_commit_id()));
  }
  for (const auto& [name, id] : proto.wc_commit_ids()) put(view.wc_commit_ids, name, commit_id(id));
  // 2. Heads.
  for (const auto& id : proto.head_ids()) view.head_ids.insert(commit_id(id));
  // 3. Bookmarks of the older per-bookmark form.
  for (const auto& bookmark : proto.bookmarks()) {
    // A bookmark without local_target reads as absent.
    auto local = ref_target_from_proto(bookmark.has_local_target() ? &bookmark.local_target() : nullptr);
    if (!local) return std::unexpected(local.error());
    for (const auto& remote : bookmark.remote_bookmarks()) {
      // A missing state means untracked.
      auto state = remote.has_state() ? remote_ref_state(static_cast<int32_t>(remote.state()))
                                      : DecodeResult<RemoteRefState>(RemoteRefState::kUntracked);
      if (!state) return std::unexpected(state.error());
      auto target = ref_target_from_proto(remote.has_target() ? &remote.target() : nullptr);
      if (!target) return std::unexpected(target.error());
      // operator[] creates the remote view the first time a remote name is seen.
      put(view.remote_views[remote.remote_name()].bookmarks, bookmark.name(), RemoteRef{std::move(*target), *state});
    }
    // Absent local targets are dropped, so a remote-only name leaves no local bookmark; local tags
    // in step 4 keep absent targets.
    if (local->is_present()) put(view.local_bookmarks, bookmark.name(), std::move(*local));
  }
  // 4. Local tags, absent targets included.
  for (const auto& tag : proto.local_tags()) {
    auto target = ref_target_from_proto(tag.has_target() ? &tag.target() : nullptr);
    if (!target) return std::unexpected(target.error());
    put(view.local_tags, tag.name(), std::move(*target));
  }
  // 5. Git refs; the older form holds a single id, taken as it is.
  for (const auto& git_ref : proto.git_refs()) {
    // has_target tells the two forms apart; without it commit_id is read even if empty, giving a
    // zero-byte normal target.
    if (git_ref.has_target()) {
      auto target = ref_target_from_proto(&git_ref.target());
      if (!target) return std::unexpected(target.error());
      put(view.git_refs, git_ref.name(), std::move(*target));
    } else {
      put(view.git_refs, git_ref.name(), RefTarget::normal(commit_id(git_ref.commit_id())));
    }
  }
  // 6. Remote views replace the older per-bookmark remote refs as a whole.
  if (proto.remote_views_size() > 0) {
    auto remote_views = remote_views_from_proto(proto.remote_views());
    if (!remote_views) return std::unexpected(remote_views.error());
    view.remote_views = std::move(*remote_views);
  }
  // 7. Git tags of views written before they were kept as remote tags.
  if (!proto.has_git_refs_migrated_to_remote_tags()) {
    if (auto migrated = migrate_git_tags(view); !migrated) return std::unexpected(migrated.error());
  }
  // 8. Git HEAD.
  if (proto.has_git_head()) {
    auto target = ref_target_from_proto(&proto.git_head());
    if (!target) return std::unexpected(target.error());
    view.git_head = std::move(*target);
  } else if (!proto.git_head_legacy().empty()) {
    view.git_head = RefTarget::normal(commit_id(proto.git_head_legacy()));
  }
  return view;
}

pb::Operation operation_to_proto(const op_store::Operation& operation) {
  pb::Operation proto;
  proto.set_view_id(std::string(operation.view_id.as_byte_view()));
  for (const auto& parent : operation.parents) proto.add_parents(std::string(parent.as_byte_view()));
  const auto& metadata = operation.metadata;
  auto* m = proto.mutable_metadata();
  // Milliseconds and the timezone offset are copied unchanged, so negative offsets round-trip.
  const auto set_time = [](const backend::Timestamp& time, pb::Timestamp& out) {
    out.set_millis_since_epoch(time.timestamp.value);
    out.set_tz_offset(time.tz_offset);
  };
  set_time(metadata.start_time, *m->mutable_start_time());
  set_time(metadata.end_time, *m->mutable_end_time());
  m->set_description(metadata.description);
  m->set_hostname(metadata.hostname);
  m->set_username(metadata.username);
  for (const auto& [key, value] : metadata.attributes) (*m->mutable_attributes())[key] = value;
  m->set_is_snapshot(metadata.is_snapshot);
  // An unset workspace name is left out rather than written empty, so the reader's
  // has_workspace_name tells the two apart.
  if (metadata.workspace_name) m->set_workspace_name(*metadata.workspace_name);
  if (operation.commit_predecessors) {
    for (const auto& [id, predecessors] : *operation.commit_predecessors) {
      auto* entry = proto.add_commit_predecessors();
      entry->set_commit_id(bytes_of(id));
      for (const auto& p : predecessors) entry->add_predecessor_ids(bytes_of(p));
    }
    // The flag records that predecessors were stored, so an empty map stays distinct from none
    // when read back.
    proto.set_stores_commit_predecessors(true);
  }
  return proto;
}

op_store::CommitPredecessors commit_predecessors_map_from_proto(
    const google::protobuf::RepeatedPtrField<pb::CommitPredecessors>& entries) {
  op_store::CommitPredecessors out;
  for (const auto& entry : entries) {
    std::vector<CommitId> predecessors;
    predecessors.reserve(static_cast<size_t>(entry.predecessor_ids_size()));
    // An entry without predecessor ids gives an empty list.
    for (const auto& p : entry.predecessor_ids()) predecessors.push_back(commit_id(p));
    put(out, commit_id(entry.commit_id()), std::move(predecessors));
  }
  return out;
}

DecodeResult<op_store::Operation> operation_from_proto(const pb::Operation& proto,
                                                       const op_store::OperationId& root_operation_id) {
  op_store::Operation operation;
  for (const auto& parent : proto.parents()) {
    // Parents are checked before the view id, so a message bad in both reports the parent.
    // Example: a 63-byte parent gives "expected 64, got 63".
    if (parent.size() != op_store::kOperationIdLength) {
      return std::unexpected(PostDecodeError::invalid_hash_length(op_store::kOperationIdLength, parent.size()));
    }
    operation.parents.push_back(op_store::OperationId::from_bytes(std::string_view(parent)));
  }
  if (proto.view_id().size() != op_store::kOperationIdLength) {
    return std::unexpected(
        PostDecodeError::invalid_hash_length(op_store::kOperationIdLength, proto.view_id().size()));
  }
  operation.view_id = op_store::ViewId::from_bytes(std::string_view(proto.view_id()));
  // A missing metadata message reads as protobuf's default instance, so every field below takes
  // its default.
  const auto& m = proto.metadata();
  auto& metadata = operation.metadata;
  const auto time = [](const pb::Timestamp& t) {
    return backend::Timestamp{backend::MillisSinceEpoch{t.millis_since_epoch()}, t.tz_offset()};
  };
  metadata.start_time = time(m.start_time());
  metadata.end_time = time(m.end_time());
  metadata.description = m.description();
  metadata.hostname = m.hostname();
  metadata.username = m.username();
  metadata.is_snapshot = m.is_snapshot();
  if (m.has_workspace_name()) metadata.workspace_name = m.workspace_name();
  for (const auto& [key, value] : m.attributes()) put(metadata.attributes, key, value);
  // Entries are read only when the flag is set; without it any stored entries are ignored.
  if (proto.stores_commit_predecessors()) {
    operation.commit_predecessors = commit_predecessors_map_from_proto(proto.commit_predecessors());
  }
  // Applied after the checks: a stored operation without parents gets the root operation as its
  // single parent.
  if (operation.parents.empty()) operation.parents.push_back(root_operation_id);
  return operation;
}

}  // namespace vz_lib::simple_op_store
