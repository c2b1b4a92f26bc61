/*
 * Turns edited text of a conflicted file back into file ids, one per term. update_from_content
 * re-reads the old terms, merges them and parses the new text with the same side count. Unchanged
 * text keeps the old ids, and text without accepted regions becomes one resolved file. Parsed
 * hunks are spread back into one new file per term.
 */
#include "files/memory_reader.h"
#include "vz_lib/conflict_markers.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/files.h"
#include "vz_lib/store.h"

namespace vz_lib::conflicts {
namespace {

using backend::BackendResult;
using backend::FileId;

BackendResult<FileId> write_text(const store::Store& store, repo_path::RepoPath path, std::string text) {
  MemoryReader reader(std::move(text));
  return store.write_file(path, reader);
}

// Whether the parsed text is exactly what the old sides merge to.
bool unchanged(const files::MergeResult& old_merge, const std::optional<std::vector<Merge<std::string>>>& parsed,
               std::string_view content) {
  // A resolved old merge counts as unchanged only if the new text has no regions and equals the
  // merged text byte for byte.
  if (old_merge.is_resolved()) return !parsed && content == old_merge.resolved_text();
  return parsed && *parsed == old_merge.hunks();
}

}  // namespace

BackendResult<Merge<std::optional<FileId>>> update_from_content(const Merge<std::optional<FileId>>& file_ids,
                                                                const store::Store& store, repo_path::RepoPath path,
                                                                std::string_view content, size_t marker_len) {
  const Merge<std::optional<FileId>> simplified = file_ids.simplify();
  auto old_contents = extract_as_single_hunk(simplified, store, path);
  if (!old_contents) return std::unexpected(std::move(old_contents.error()));
  const files::MergeResult old_merge = files::merge_hunks(*old_contents, store.merge_options());
  const auto parsed = parse_conflict(content, simplified.num_sides(), marker_len);
  // Returning file_ids, not a rewritten merge, keeps the original unsimplified ids when nothing
  // was edited.
  if (unchanged(old_merge, parsed, content)) return file_ids;

  if (!parsed) {
    auto id = write_text(store, path, std::string(content));
    if (!id) return std::unexpected(std::move(id.error()));
    return Merge<std::optional<FileId>>::resolved(std::move(*id));
  }

  std::vector<std::string> buffers(simplified.size());
  for (const Merge<std::string>& hunk : *parsed) {
    if (hunk.is_resolved()) {
      // Resolved text goes into every buffer, while conflict term i goes only into buffer i.
      for (std::string& buffer : buffers) buffer += hunk.first();
    } else {
      for (size_t i = 0; i < std::min(hunk.size(), buffers.size()); ++i) buffers[i] += hunk[i];
    }
  }

  std::vector<std::optional<FileId>> new_ids;
  new_ids.reserve(buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) {
    // A term that was absent stays absent if no text was written for it; an absent term that now
    // has text gets a new file.
    if (!simplified[i] && buffers[i].empty()) {
      new_ids.emplace_back();
      continue;
    }
    auto id = write_text(store, path, std::move(buffers[i]));
    if (!id) return std::unexpected(std::move(id.error()));
    new_ids.emplace_back(std::move(*id));
  }
  auto new_merge = Merge<std::optional<FileId>>::from_vec(std::move(new_ids));
  // When simplification removed terms, update_from_simplified maps the new terms back onto the
  // shape of file_ids.
  if (new_merge.size() == file_ids.size()) return new_merge;
  return Merge<std::optional<FileId>>(file_ids).update_from_simplified(std::move(new_merge));
}

}  // namespace vz_lib::conflicts
