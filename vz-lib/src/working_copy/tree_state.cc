/*
 * Loads, decodes, encodes and saves a local working copy's tree-state record, which is kept in
 * `<state dir>/tree_state`. `load` reads the file, turns it into a TreeStateRecord with
 * `decode_tree_state`, and rebuilds `tree_` from the record's tree ids and labels. When the file
 * is missing, `load` first writes the empty record through `create_new`, which never replaces a
 * file that another process wrote meanwhile. `save` syncs the store's objects, copies `tree_`'s
 * ids and labels into `record_`, and writes the encoded bytes to a temporary file. It then
 * persists that file over the record. `own_mtime_` follows the record file's modification time
 * through `update_own_mtime`.
 */
#include "working_copy/tree_state.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "store/proto_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/file_util.h"
#include "vz_lib/store.h"

namespace vz_lib::local_working_copy {

namespace {

using backend::TreeId;

// Bundles the kind, the path the error concerns and the cause into the unexpected value that every
// fallible function here returns.
std::unexpected<TreeStateError> failure(TreeStateError::Kind kind, std::filesystem::path path, ErrorPtr cause) {
  return std::unexpected(TreeStateError{kind, std::move(path), std::move(cause)});
}

// Turns a raw `std::error_code` into an ErrorPtr cause through `backend::system_error`.
std::unexpected<TreeStateError> io_failure(TreeStateError::Kind kind, std::filesystem::path path,
                                           std::error_code code) {
  return failure(kind, std::move(path), backend::system_error(code));
}

// Fills only `record.tree_ids` and `record.labels`. An empty `tree_ids` list means a record
// holding just `legacy_tree_id`, which becomes a resolved merge of that one id. Such a record may
// carry at most one label, and that lone label is dropped, so `record.labels` keeps its default.
std::expected<void, std::string> decode_tree(pb::TreeState& proto, TreeStateRecord& record) {
  const auto& labels = proto.conflict_labels();
  if (proto.tree_ids().empty()) {
    if (labels.size() > 1) return std::unexpected(std::string("conflict labels without tree ids"));
    record.tree_ids = merge::Merge<TreeId>::resolved(TreeId::from_bytes(proto.legacy_tree_id()));
    return {};
  }
  // Only odd counts pass: 1 or 3 ids are accepted, while 2 or 4 are refused.
  if (proto.tree_ids().size() % 2 == 0) return std::unexpected(std::string("even number of tree ids"));
  // Zero or one label passes with any id count; beyond that the counts must match, so 3 ids take
  // 0, 1 or 3 labels.
  if (labels.size() > 1 && labels.size() != proto.tree_ids().size()) {
    return std::unexpected(std::string("number of conflict labels differs from the number of tree ids"));
  }
  std::vector<TreeId> ids;
  ids.reserve(proto.tree_ids().size());
  for (const auto& id : proto.tree_ids()) ids.push_back(TreeId::from_bytes(id));
  record.tree_ids = merge::Merge<TreeId>::from_vec(std::move(ids));
  // `ConflictLabels::from_vec` can still refuse the label values, and that refusal is reported
  // with a fixed text rather than its own.
  auto parsed = conflict_labels::ConflictLabels::from_vec({labels.begin(), labels.end()});
  if (!parsed) return std::unexpected(std::string("invalid conflict labels"));
  record.labels = std::move(*parsed);
  return {};
}

// Writes `bytes` as `target` unless a file of that name exists meanwhile.
// Returns false when another writer got there first.
std::expected<bool, TreeStateError> create_new(const std::filesystem::path& dir, const std::filesystem::path& target,
                                               std::string_view bytes) {
  // The temporary file is created in the target's own directory so that the rename below stays on
  // one file system.
  auto temp = file_util::TempFile::create_in(dir);
  if (!temp) return io_failure(TreeStateError::Kind::kWrite, dir, temp.error());
  if (auto written = temp->file().write_all(bytes); !written) {
    return io_failure(TreeStateError::Kind::kWrite, dir, written.error());
  }
  // The data must reach the disk before the name appears, or a crash could leave a named but
  // incomplete record. A signal interruption (EINTR) only retries the call.
  int rc;
  do {
    rc = ::fdatasync(temp->fd());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return io_failure(TreeStateError::Kind::kPersist, target, std::error_code(errno, std::generic_category()));
  // RENAME_NOREPLACE makes the rename fail with EEXIST instead of overwriting a record that
  // appeared meanwhile.
  if (::renameat2(AT_FDCWD, temp->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    (void)std::move(*temp).keep();
    return true;
  }
  // errno is saved now because the fallback call below can overwrite it.
  int err = errno;
  // EINVAL or ENOSYS means the flag or the call is unsupported. On success the target is a second
  // name for the same data, so whatever later happens to the temporary name leaves it intact.
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the flag: a hard link fails the same way on an existing name.
    if (::link(temp->path().c_str(), target.c_str()) == 0) return true;
    err = errno;
  }
  // EEXIST from either route means another writer won the race; returning false tells `load` to
  // read that writer's file.
  if (err == EEXIST) return false;
  return io_failure(TreeStateError::Kind::kPersist, target, std::error_code(err, std::generic_category()));
}

}  // namespace

// kFsmonitor leaves the switch and gets a fixed text; its path is never part of the message.
std::string TreeStateError::message() const {
  switch (kind) {
    case Kind::kRead:
      return "Reading tree state from " + path.string();
    case Kind::kDecode:
      return "Decoding tree state from " + path.string();
    case Kind::kWrite:
      return "Writing tree state to temporary file " + path.string();
    case Kind::kPersist:
      return "Persisting tree state to file " + path.string();
    case Kind::kFsmonitor:
      break;
  }
  return "Filesystem monitor error";
}

// Steps run in this order: strict parse, tree ids and labels, file states, then the optional
// parts; the first failure ends decoding. Sparse patterns keep the root default only when the
// message lacks the field, so a present but empty list yields no patterns.
std::expected<TreeStateRecord, std::string> decode_tree_state(std::string_view bytes) {
  pb::TreeState proto;
  // Fields this version does not know are not carried into the next save.
  if (auto parsed = proto_util::parse_strict_known(proto, bytes); !parsed) return std::unexpected(parsed.error());
  TreeStateRecord record;
  if (auto tree = decode_tree(proto, record); !tree) return std::unexpected(tree.error());
  // The file states are moved out of the message, and the stored sorted flag is passed through
  // with them.
  auto file_states = FileStatesMap::from_proto(std::move(*proto.mutable_file_states()), proto.is_file_states_sorted());
  if (!file_states) return std::unexpected(file_states.error());
  record.file_states = std::move(*file_states);
  if (proto.has_sparse_patterns()) {
    record.sparse_patterns.clear();
    for (const auto& prefix : proto.sparse_patterns().prefixes()) {
      auto path = RepoPathBuf::from_internal_string(prefix);
      // A single unreadable prefix fails the whole decode, and the error names that prefix.
      if (!path) return std::unexpected("invalid sparse pattern " + prefix);
      record.sparse_patterns.push_back(std::move(*path));
    }
  }
  if (proto.has_watchman_clock()) {
    const auto& clock = proto.watchman_clock();
    if (clock.has_clock_text()) record.watchman_clock = WatchmanClock(clock.clock_text());
    // When both clock forms are set, the number wins because it is assigned last.
    if (clock.has_clock_number()) record.watchman_clock = WatchmanClock(clock.clock_number());
  }
  return record;
}

// Always writes `tree_ids` (never `legacy_tree_id`) and always sets `sparse_patterns`. An empty
// pattern vector therefore decodes back as empty, not as the root default.
std::string encode_tree_state(const TreeStateRecord& record) {
  pb::TreeState proto;
  for (const auto& id : record.tree_ids) proto.add_tree_ids(std::string(id.as_byte_view()));
  // An unlabelled record writes zero labels, which `decode_tree` accepts for any id count.
  if (record.labels.has_labels()) {
    for (const auto& label : record.labels.as_merge()) proto.add_conflict_labels(label);
  }
  *proto.mutable_file_states() = record.file_states.stored();
  // The flag is set on every write, so the next decode holds the stored entries to path order.
  proto.set_is_file_states_sorted(true);
  auto* sparse = proto.mutable_sparse_patterns();
  for (const auto& pattern : record.sparse_patterns) sparse->add_prefixes(std::string(pattern.as_internal_file_string()));
  if (record.watchman_clock) {
    // The variant's active alternative decides which of the two clock fields is written.
    if (const auto* text = std::get_if<std::string>(&*record.watchman_clock)) {
      proto.mutable_watchman_clock()->set_clock_text(*text);
    } else {
      proto.mutable_watchman_clock()->set_clock_number(std::get<int64_t>(*record.watchman_clock));
    }
  }
  return proto_util::encode(proto);
}

// `record_` starts from TreeStateRecord's defaults; `load` and `empty`'s callers overwrite its
// tree ids before they are used.
TreeState::TreeState(std::filesystem::path working_copy_path, std::filesystem::path state_path,
                     merged_tree::MergedTree tree, TreeStateSettings settings, bool respect_exec_bit)
    : working_copy_path_(std::move(working_copy_path)),
      state_path_(std::move(state_path)),
      tree_(std::move(tree)),
      respect_exec_bit_(respect_exec_bit),
      settings_(std::move(settings)) {}

merged_tree::MergedTree empty_tree(std::shared_ptr<const store::Store> store) {
  auto empty_id = store->empty_tree_id();
  return merged_tree::MergedTree(std::move(store), merge::Merge<TreeId>::resolved(std::move(empty_id)),
                                 conflict_labels::ConflictLabels::unlabeled());
}

// Under the "auto" exec-bit setting this probes `state_path` with a file. A directory where the
// probe cannot create a file answers "respect".
TreeState TreeState::empty(std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
                           std::filesystem::path state_path, const TreeStateSettings& settings) {
  bool respect = resolve_respect_exec_bit(settings.exec_change_setting, state_path);
  return TreeState(std::move(working_copy_path), std::move(state_path), empty_tree(std::move(store)), settings,
                   respect);
}

std::expected<TreeState, TreeStateError> TreeState::load(std::shared_ptr<const store::Store> store,
                                                         std::filesystem::path working_copy_path,
                                                         std::filesystem::path state_path,
                                                         const TreeStateSettings& settings) {
  const auto path = state_path / "tree_state";
  auto file = file_util::open_for_reading(path);
  // Only a missing file triggers creation; any other open error falls through and is reported as
  // kRead below.
  if (!file && file.error() == std::errc::no_such_file_or_directory) {
    TreeState state = empty(store, working_copy_path, state_path, settings);
    // The ids are copied from the empty tree so the written file names the store's empty tree, not
    // the default TreeId.
    state.record_.tree_ids = state.tree_.tree_ids();
    auto created = create_new(state_path, path, encode_tree_state(state.record_));
    if (!created) return std::unexpected(std::move(created.error()));
    // True means this process wrote the file, so the state is returned without reading it back.
    if (*created) return state;
    // Another process wrote the file meanwhile: read what it wrote.
    file = file_util::open_for_reading(path);
  }
  // Also covers a failed reopen after losing the creation race.
  if (!file) return io_failure(TreeStateError::Kind::kRead, path, file.error());
  // `empty` runs the exec-bit probe here too, even though the record is replaced from the file
  // just below.
  TreeState state = empty(store, std::move(working_copy_path), std::move(state_path), settings);
  // `own_mtime_` is taken from the file before its bytes are read.
  state.update_own_mtime();
  auto bytes = file_util::read_to_end(*file);
  if (!bytes) return io_failure(TreeStateError::Kind::kRead, path, bytes.error());
  auto record = decode_tree_state(*bytes);
  if (!record) return failure(TreeStateError::Kind::kDecode, path, make_error(std::move(record.error())));
  state.record_ = std::move(*record);
  // `tree_` is rebuilt from the decoded ids and labels, so it matches what the file says.
  state.tree_ = merged_tree::MergedTree(std::move(store), state.record_.tree_ids, state.record_.labels);
  return state;
}

std::expected<void, TreeStateError> TreeState::save() {
  // The record names trees this process may have written: they become
  // durable first.
  if (auto synced = tree_.store().backend().sync_objects(); !synced) {
    return failure(TreeStateError::Kind::kPersist, file_path(), to_error_ptr(std::move(synced.error())));
  }
  // `record_` is refreshed from `tree_` only here, so `set_tree` and `reset` need not touch
  // `record_`'s ids.
  record_.tree_ids = tree_.tree_ids();
  record_.labels = tree_.labels();
  const std::string bytes = encode_tree_state(record_);
  auto temp = file_util::TempFile::create_in(state_path_);
  if (!temp) return io_failure(TreeStateError::Kind::kWrite, state_path_, temp.error());
  if (auto written = temp->file().write_all(bytes); !written) {
    return io_failure(TreeStateError::Kind::kWrite, state_path_, written.error());
  }
  // Running before `persist_temp_file` means lstat still sees the old file, or none at all.
  update_own_mtime();
  auto persisted = file_util::persist_temp_file(std::move(*temp), file_path());
  if (!persisted) return io_failure(TreeStateError::Kind::kPersist, file_path(), persisted.error());
  return {};
}

// Any lstat failure, including a missing file, gives a default MillisSinceEpoch. lstat reports on
// a symlink itself rather than its target.
void TreeState::update_own_mtime() {
  struct stat metadata;
  std::optional<MillisSinceEpoch> mtime;
  if (::lstat(file_path().c_str(), &metadata) == 0) mtime = mtime_from_metadata(metadata);
  own_mtime_ = mtime.value_or(MillisSinceEpoch{});
}

}  // namespace vz_lib::local_working_copy
