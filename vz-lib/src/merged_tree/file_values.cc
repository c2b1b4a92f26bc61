// File-value resolution: a conflicted path settled by trivial resolution or
// by a clean merge of the contents of its files.
#include "files/memory_reader.h"
#include "vz_lib/files.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::tree_merge {
namespace {

using backend::BackendError;
using backend::BackendResult;
using backend::CopyId;
using backend::FileId;
using backend::MergedTreeValue;
using backend::TreeValue;
using merge::Merge;

// The whole content of one file version.
BackendResult<std::string> read_content(const store::Store& store, repo_path::RepoPath path, const FileId& id) {
  auto reader = store.read_file(path, id);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto content = file_util::read_all(**reader);
  if (!content) return std::unexpected(BackendError::read_object(id, backend::system_error(content.error())));
  return std::move(*content);
}

// The new file value of a simplified conflict whose terms are all files, or
// none when it does not settle. Reads and writes only when the file ids do
// not resolve by themselves.
BackendResult<std::optional<TreeValue>> try_resolve_file_conflict(const store::Store& store, repo_path::RepoPath path,
                                                                  const Merge<const std::optional<TreeValue>*>& conflict) {
  merge::MergeBuilder<const FileId*> ids;
  merge::MergeBuilder<const bool*> executable_bits;
  merge::MergeBuilder<const CopyId*> copy_ids;
  for (const std::optional<TreeValue>* term : conflict) {
    const TreeValue::File* file = *term ? (*term)->as_file() : nullptr;
    if (file == nullptr) return std::nullopt;
    ids.push_back(&file->id);
    executable_bits.push_back(&file->executable);
    copy_ids.push_back(&file->copy_id);
  }
  const auto file_ids = std::move(ids).build();
  const auto executable_merge = std::move(executable_bits).build();
  const auto copy_id_merge = std::move(copy_ids).build();
  const auto executable = executable_merge.resolve_trivial(merge::SameChange::kAccept);
  if (executable == nullptr) return std::nullopt;
  const auto copy_id = copy_id_merge.resolve_trivial(merge::SameChange::kAccept);
  if (copy_id == nullptr) return std::nullopt;
  const MergeOptions& options = store.merge_options();
  if (const auto id = file_ids.resolve_trivial(options.same_change)) {
    return TreeValue::file(**id, **executable, **copy_id);
  }
  // Versions with one content cancel even when their bits or copy ids
  // differ, so unchanged contents are not read.
  auto contents = file_ids.simplify().try_map_joined([&](const FileId* id) { return read_content(store, path, *id); });
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto merged = files::try_merge(*contents, options);
  if (!merged) return std::nullopt;
  MemoryReader reader(std::move(*merged));
  auto new_id = store.write_file(path, reader);
  if (!new_id) return std::unexpected(std::move(new_id.error()));
  return TreeValue::file(std::move(*new_id), **executable, **copy_id);
}

BackendResult<std::optional<TreeValue>> try_resolve_file_values(const store::Store& store, repo_path::RepoPath path,
                                                                const MergedTreeValue& value) {
  return try_resolve_file_conflict(store, path, value.as_ref().simplify());
}

BackendResult<MergedTreeValue> resolved_or_unchanged(BackendResult<std::optional<TreeValue>> resolved,
                                                     MergedTreeValue value) {
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return value;
  return MergedTreeValue::resolved(std::move(*resolved));
}

}  // namespace

BackendResult<MergedTreeValue> resolve_file_values(const std::shared_ptr<const store::Store>& store,
                                                   repo_path::RepoPath path, MergedTreeValue value) {
  if (const auto* resolved = value.resolve_trivial(store->merge_options().same_change)) {
    return MergedTreeValue::resolved(*resolved);
  }
  auto resolved = try_resolve_file_values(*store, path, value);
  return resolved_or_unchanged(std::move(resolved), std::move(value));
}

BackendResult<MergedTreeValue> resolve_file_values_owned(std::shared_ptr<const store::Store> store,
                                                         repo_path::RepoPathBuf path, MergedTreeValue value) {
  auto resolved = try_resolve_file_values(*store, path, value);
  return resolved_or_unchanged(std::move(resolved), std::move(value));
}

}  // namespace vz_lib::tree_merge
