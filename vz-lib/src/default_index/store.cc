/*
 * Keeps the default index on disk in three directories. op_links holds one protobuf per operation
 * that names its commit segment and changed-path segments. segments and changed_paths hold files
 * named by their content hash. Loading reads and checks the link, then loads the segment chain and
 * the changed-path segments. Saving squashes, writes any new segment files, and writes the link
 * last. get_index_at_op builds the index when a link is missing; after errors that suggest damage
 * or an old format, it empties the directories and rebuilds, in rounds.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "default_index/indexes.h"
#include "default_index/segment_writer.h"
#include "protos/default_index.pb.h"
#include "store/proto_util.h"
#include "util/invariant.h"
#include "util/last_error.h"
#include "vz_lib/default_index.h"
#include "vz_lib/error_value.h"
#include "vz_lib/file_util.h"
#include "util/hex_util.h"
#include "vz_lib/operation.h"
#include "vz_lib/store.h"

namespace vz_lib::default_index {
namespace {

// The most an op link may hold: a few segment ids.
constexpr size_t kMaxOpLinkBytes = 1 << 20;

IndexPathError path_error(std::filesystem::path path, std::error_code code) {
  return {std::move(path), IoError::from_code(code)};
}

IndexPathError path_error(const file_util::PathError& e) { return path_error(e.path, e.source); }

// Another run rebuilding the index at the same time empties the same
// directories: what it removed first counts as removed here.
bool gone(const std::error_code& code) { return code == std::errc::no_such_file_or_directory; }

// How often a file is written again whose temporary file another run's
// rebuild removed before it was renamed; each such run removes it at most
// once.
constexpr int kWriteAttempts = 8;

// How often a load that had to rebuild the index empties the directories
// and builds again when the build finds a segment gone.
constexpr int kRebuildRounds = 4;

// Writes `bytes` to dir/name through a synced temporary file and a rename.
std::expected<void, IndexPathError> write_file(const std::filesystem::path& dir, const std::string& name,
                                               std::string_view bytes, bool content_addressed) {
  // A persist that fails with the target gone means another run's rebuild removed the temporary
  // file, so a fresh one is written and tried again, up to kWriteAttempts times. Any other failure
  // is returned at once.
  const auto target = dir / name;
  for (int attempt = 1;; ++attempt) {
    auto temp = file_util::TempFile::create_in(dir);
    if (!temp) return std::unexpected(path_error(dir, temp.error()));
    const std::filesystem::path temp_path = temp->path();
    if (auto w = temp->file().write_all(bytes); !w) return std::unexpected(path_error(temp_path, w.error()));
    auto persisted = content_addressed ? file_util::persist_content_addressed_temp_file(std::move(*temp), target)
                                       : file_util::persist_temp_file(std::move(*temp), target);
    if (persisted) return {};
    if (!gone(persisted.error()) || attempt == kWriteAttempts) {
      return std::unexpected(path_error(target, persisted.error()));
    }
  }
}

// The link stores ids as raw bytes, and the file names are their hex.
std::string name_from_id(const std::string& id_bytes) {
  return hex_util::encode_hex(
      std::span(reinterpret_cast<const uint8_t*>(id_bytes.data()), id_bytes.size()));
}

// Reverses name_from_id. Saved names come from segment_name_of, so a name that is not hex fails an
// invariant.
std::string id_from_name(const std::string& name) {
  auto bytes = hex_util::decode_hex(name);
  if (!bytes) invariant_failed("segment names are hex");
  return std::string(bytes->begin(), bytes->end());
}

index::IndexStoreError read_error(ErrorPtr e) { return {index::IndexStoreError::Kind::kRead, std::move(e)}; }

// The notice for a load error after which the index is rebuilt, or none.
std::optional<std::string> reindex_notice(const DefaultIndexStoreError& e) {
  // Only index load errors lead to a rebuild; errors reading the link do not.
  if (e.kind != DefaultIndexStoreError::Kind::kLoadIndex) return std::nullopt;
  const ReadonlyIndexLoadError& load = *e.load;
  if (load.kind == ReadonlyIndexLoadError::Kind::kUnexpectedVersion) {
    return fmt::format("Found {} index format version {}, expected version {}. Reindexing...", load.file_kind,
                       load.found_version, load.expected_version);
  }
  // kOther I/O errors, such as a directory standing where a segment file should be, are passed on
  // without a rebuild.
  if (load.error.kind == IoError::Kind::kOther) return std::nullopt;
  return fmt::format("{} (maybe the format has changed): {}. Reindexing...", load.message(), load.error.message());
}

}  // namespace

// A failed mkdir is fine when the path is already a directory, whether it existed before or
// another run created it. Otherwise mkdir's own error is reported; it is captured before
// is_directory runs.
std::expected<void, IndexPathError> DefaultIndexStore::ensure_base_dirs() const {
  for (const char* sub : {"op_links", "segments", "changed_paths"}) {
    const auto dir = dir_ / sub;
    if (::mkdir(dir.c_str(), 0777) != 0) {
      const std::error_code code = last_error();
      std::error_code ignored;
      if (!std::filesystem::is_directory(dir, ignored)) return std::unexpected(path_error(dir, code));
    }
  }
  return {};
}

StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> DefaultIndexStore::load_index_at_operation(
    const op_store::OperationId& op_id, size_t commit_id_length, size_t change_id_length) const {
  // Every failure to read or parse the link is a load_association error, so a missing link keeps
  // the kNotFound kind that get_index_at_op checks for.
  const auto link_path = dir_ / "op_links" / op_id.hex();
  auto file = file_util::open_for_reading(link_path);
  if (!file) return std::unexpected(DefaultIndexStoreError::load_association(path_error(link_path, file.error())));
  auto bytes = file_util::read_to_end(*file, kMaxOpLinkBytes);
  if (!bytes) return std::unexpected(DefaultIndexStoreError::load_association(path_error(link_path, bytes.error())));
  protos::default_index::SegmentControl control;
  auto parsed = proto_util::parse_strict(control, *bytes);
  const auto invalid = [&](std::string text) {
    return std::unexpected(
        DefaultIndexStoreError::load_association({link_path, IoError::invalid_data(std::move(text))}));
  };
  if (!parsed) return invalid(std::move(parsed.error()));
  const std::string segment_name = name_from_id(control.commit_segment_id());
  // Each id's hex must pass is_segment_file_name before it is used as a file name.
  if (!is_segment_file_name(segment_name)) return invalid("commit segment id is not 64 bytes");
  std::vector<std::string> changed_path_names;
  for (const std::string& id : control.changed_path_segment_ids()) {
    changed_path_names.push_back(name_from_id(id));
    if (!is_segment_file_name(changed_path_names.back())) return invalid("changed-path segment id is not 64 bytes");
  }
  auto segment =
      ReadonlyCommitIndexSegment::load(dir_ / "segments", segment_name, commit_id_length, change_id_length);
  if (!segment) return std::unexpected(DefaultIndexStoreError::load_index(std::move(segment.error())));
  CompositeChangedPathIndex changed_paths;
  // Without a start position, the changed-path index stays empty.
  if (control.has_changed_path_start_commit_pos()) {
    auto loaded = CompositeChangedPathIndex::load(
        dir_ / "changed_paths", GlobalCommitPosition{control.changed_path_start_commit_pos()}, changed_path_names);
    if (!loaded) return std::unexpected(DefaultIndexStoreError::load_index(std::move(loaded.error())));
    changed_paths = std::move(*loaded);
  }
  return std::make_shared<const DefaultReadonlyIndex>(std::move(*segment), std::move(changed_paths));
}

StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> DefaultIndexStore::save_mutable_index(
    std::unique_ptr<DefaultMutableIndex> index, const op_store::OperationId& op_id) const {
  if (auto dirs = ensure_base_dirs(); !dirs) return std::unexpected(DefaultIndexStoreError::save_index(dirs.error()));
  // The changed-path index and the mutable top are taken out before `index` is reset, which frees
  // the rest before serializing.
  CompositeChangedPathIndex changed_paths = std::move(index->composite().changed_path_index());
  MutableCommitIndexSegment segment = squash_commit_segment(index->composite().take_mutable_top());
  index.reset();

  ReadonlySegmentPtr saved;
  // A top with no commits of its own reuses its parent file instead of writing an empty
  // incremental file. An empty segment with no parent is still written.
  if (segment.num_local_commits() == 0 && segment.parent_file()) {
    saved = segment.parent_file();
  } else {
    ReadonlySegmentPtr parent = segment.parent_file();
    const size_t commit_id_length = segment.commit_id_length();
    const size_t change_id_length = segment.change_id_length();
    // The bytes say all the segment said: it is gone before they are loaded.
    const auto serialize_consuming = [](MutableCommitIndexSegment s) { return serialize_commit_segment(s); };
    std::string bytes = serialize_consuming(std::move(segment));
    std::string name = segment_name_of(bytes);
    if (auto w = write_file(dir_ / "segments", name, bytes, true); !w) {
      return std::unexpected(DefaultIndexStoreError::save_index(std::move(w.error())));
    }
    // The saved bytes are loaded from memory over the same parent instead of being reread from
    // disk. Since they came from an in-memory segment, a failure breaks an invariant.
    auto loaded = ReadonlyCommitIndexSegment::load_with_parent_file(MappedBytes(std::move(bytes)), std::move(name),
                                                                    std::move(parent), commit_id_length,
                                                                    change_id_length);
    if (!loaded) invariant_failed("in-memory index data should be valid and readable");
    saved = std::move(*loaded);
  }

  // Changed paths are squashed and written only when a mutable part exists. A result with no
  // entries writes no file, and the mutable part is dropped either way.
  if (changed_paths.mutable_segment) {
    squash_changed_path_segments(changed_paths);
    if (!changed_paths.mutable_segment->entries.empty()) {
      std::string bytes = serialize_changed_path_segment(*changed_paths.mutable_segment);
      std::string name = segment_name_of(bytes);
      if (auto w = write_file(dir_ / "changed_paths", name, bytes, true); !w) {
        return std::unexpected(DefaultIndexStoreError::save_index(std::move(w.error())));
      }
      auto loaded = ReadonlyChangedPathIndexSegment::load_from(MappedBytes(std::move(bytes)), std::move(name));
      if (!loaded) invariant_failed("in-memory index data should be valid and readable");
      changed_paths.readonly_segments.push_back(std::move(*loaded));
    }
    changed_paths.mutable_segment.reset();
  }

  // The link is written after every segment file it names.
  protos::default_index::SegmentControl control;
  control.set_commit_segment_id(id_from_name(saved->name()));
  if (changed_paths.start_commit_pos) {
    control.set_changed_path_start_commit_pos(changed_paths.start_commit_pos->value);
  }
  for (const auto& s : changed_paths.readonly_segments) control.add_changed_path_segment_ids(id_from_name(s->name()));
  // The link is named by the operation id rather than by its contents, so it uses the ordinary
  // persist.
  if (auto w = write_file(dir_ / "op_links", op_id.hex(), proto_util::encode(control), false); !w) {
    return std::unexpected(DefaultIndexStoreError::associate_index(op_id, std::move(w.error())));
  }
  return std::make_shared<const DefaultReadonlyIndex>(std::move(saved), std::move(changed_paths));
}

std::expected<void, IndexPathError> DefaultIndexStore::reindex() const {
  if (auto dirs = ensure_base_dirs(); !dirs) return dirs;
  // Links are emptied before the segment directories.
  if (auto r = file_util::remove_dir_contents(dir_ / "op_links"); !r) return std::unexpected(path_error(r.error()));
  const auto operations = dir_ / "operations";
  // lstat looks for the operations entry without following a symlink. Its contents are removed,
  // then the directory itself. A removal error is ignored only when it concerns operations itself
  // and says it is gone, and rmdir may also find the directory gone.
  struct stat st {};
  if (::lstat(operations.c_str(), &st) == 0) {
    auto r = file_util::remove_dir_contents(operations);
    if (!r && !(r.error().path == operations && gone(r.error().source))) return std::unexpected(path_error(r.error()));
    if (r && ::rmdir(operations.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(path_error(operations, last_error()));
    }
  }
  for (const char* sub : {"segments", "changed_paths"}) {
    if (auto r = file_util::remove_dir_contents(dir_ / sub); !r) return std::unexpected(path_error(r.error()));
  }
  // Top-level entries whose names have the length of a segment name are removed too. ENOENT from a
  // concurrent removal counts as done.
  auto names = file_util::list_dir_names(dir_);
  if (!names) return std::unexpected(path_error(dir_, names.error()));
  for (const std::string& name : *names) {
    if (name.size() != kSegmentNameLength) continue;
    const auto path = dir_ / name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(path_error(path, last_error()));
  }
  return {};
}

index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> DefaultIndexStore::get_index_at_op(
    const operation::Operation& op, const std::shared_ptr<const store::Store>& store,
    const NoticeSink& notices) const {
  auto loaded = load_index_at_operation(op.id(), store->commit_id_length(), store->change_id_length());
  if (loaded) return std::move(*loaded);
  DefaultIndexStoreError error = std::move(loaded.error());
  // Only a link that does not exist leads to a build; other link errors go straight to the notice
  // check.
  const bool missing_link = error.kind == DefaultIndexStoreError::Kind::kLoadAssociation &&
                            error.path->error.kind == IoError::Kind::kNotFound;
  if (missing_link) {
    auto built = build_index_at_operation(op, store);
    if (built) return std::move(*built);
    // A damaged index of the ancestor the build started from heals the same way.
    error = std::move(built.error());
  }
  // An error with no notice is returned as a read error without rebuilding. Otherwise the notice
  // is sent once, before the rebuild rounds.
  const auto notice = reindex_notice(error);
  if (!notice) return std::unexpected(read_error(to_error_ptr(std::move(error))));
  if (notices) notices(*notice);
  // Runs that rebuild at the same time empty each other's directories: the
  // op link one of them saved meanwhile may name a segment another one then
  // removed, which the build starting from that link finds gone. The
  // directories are emptied and the index built again.
  for (int round = 1;; ++round) {
    if (auto cleared = reindex(); !cleared) {
      return std::unexpected(read_error(to_error_ptr(DefaultIndexStoreInitError{std::move(cleared.error())})));
    }
    auto built = build_index_at_operation(op, store);
    if (built) return std::move(*built);
    // Stops after kRebuildRounds, or as soon as the build fails with an error that a rebuild would
    // not heal.
    if (round == kRebuildRounds || !reindex_notice(built.error())) {
      return std::unexpected(read_error(to_error_ptr(std::move(built.error()))));
    }
  }
}

index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> DefaultIndexStore::write_index(
    std::unique_ptr<index::MutableIndex> index, const operation::Operation& op) const {
  // The cast is checked before ownership moves. release gives up the generic pointer's ownership,
  // and the same object is re-wrapped under its concrete type.
  auto* concrete = dynamic_cast<DefaultMutableIndex*>(index.get());
  if (concrete == nullptr) invariant_failed("index to merge in must be a DefaultMutableIndex");
  index.release();
  auto saved = save_mutable_index(std::unique_ptr<DefaultMutableIndex>(concrete), op.id());
  if (!saved) {
    // Save failures become kWrite errors, while load failures in get_index_at_op become kRead
    // errors.
    return std::unexpected(index::IndexStoreError{index::IndexStoreError::Kind::kWrite,
                                                  to_error_ptr(std::move(saved.error()))});
  }
  return std::move(*saved);
}

}  // namespace vz_lib::default_index
