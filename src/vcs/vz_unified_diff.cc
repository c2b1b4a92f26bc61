/*
 * Renders the unified diff of two merged trees. collect_file_diff first gathers every file-level
 * entry, and write_tree_diff rejects the whole diff if any entry failed to read. For each path
 * that is not skipped, it reads both sides through read_diff_side, formats one section with
 * append_file_diff and hands that section to the sink. render_tree_diff is the same walk with a
 * sink that appends to one string. Sections are built from raw bytes: content_runs splits the line
 * diff into runs with line counts, append_hunks picks the hunk windows from those counts, and the
 * callback slices each run by lines and decodes it to UTF-8 only as it writes.
 */
#include "vcs/vz_unified_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "base/utf8.h"
#include "diff_text/unified_hunks.h"
#include "vcs/git_backend.h"
#include "vcs/patch_path.h"
#include "vcs/vz_store_error.h"
#include "vz_lib/conflict_markers.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/diff.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"

namespace ombrel_cli {
namespace {

namespace vzd = vz_lib::diff;

// Lines of a byte run: one per line feed, plus a last line without one.
size_t count_lines(std::string_view run) {
  // An empty run has no lines. Otherwise "a\nb" gives 1 feed + 1 = 2, and "a\nb\n" gives 2 feeds +
  // 0 = 2.
  if (run.empty()) return 0;
  const auto feeds = static_cast<size_t>(std::count(run.begin(), run.end(), '\n'));
  return feeds + (run.back() == '\n' ? 0 : 1);
}

// The start of the (count+1)-th line of `run` counted from its start.
size_t skip_lines(std::string_view run, size_t count) {
  // Each step moves past the next line feed. A last line without one moves to the end, so a count
  // beyond the number of lines stops at run.size(). For example, skip_lines("a\nb\nc", 2) is 4,
  // the start of "c".
  size_t at = 0;
  for (; count > 0 && at < run.size(); --count) {
    const void* nl = std::memchr(run.data() + at, '\n', run.size() - at);
    at = nl == nullptr ? run.size() : static_cast<size_t>(static_cast<const char*>(nl) - run.data()) + 1;
  }
  return at;
}

// Every line of `run` after `mark`, decoded as UTF-8 with bad bytes
// replaced by U+FFFD; a last line without a line feed gets one, then the
// marker line.
void append_marked(std::string& out, char mark, std::string_view run) {
  // Each line, its feed included, gets one mark byte. For example, mark '+' over "x\ny" writes
  // "+x\n+y\n" followed by the no-newline marker line.
  size_t at = 0;
  while (at < run.size()) {
    const void* nl = std::memchr(run.data() + at, '\n', run.size() - at);
    const size_t end =
        nl == nullptr ? run.size() : static_cast<size_t>(static_cast<const char*>(nl) - run.data()) + 1;
    out += mark;
    append_utf8_lossy(out, run.substr(at, end - at));
    // Only the final line of the given bytes can lack a feed, so the marker is written at most
    // once per call.
    if (nl == nullptr) out += "\n\\ No newline at end of file\n";
    at = end;
  }
}

// The content diff's hunks with their line counts, and their bytes.
struct ByteRuns {
  // The three vectors run in parallel: index i in each refers to the same hunk.
  std::vector<LineRun> runs;
  // For an unchanged hunk both parts hold the same lines, so the callback can slice whichever side
  // it is asked for.
  std::vector<std::string_view> old_parts;  // the whole run when unchanged
  std::vector<std::string_view> new_parts;
};

ByteRuns content_runs(std::string_view old_text, std::string_view new_text) {
  const std::string_view inputs[] = {old_text, new_text};
  const vzd::ContentDiff diff = vzd::ContentDiff::by_line(inputs);
  ByteRuns out;
  vzd::DiffHunkIterator it = diff.hunks();
  while (auto hunk = it.next()) {
    LineRun run;
    // An unchanged hunk reuses the old count for new_lines, because both sides then hold the same
    // lines.
    run.changed = hunk->kind == vzd::DiffHunkKind::kDifferent;
    run.old_lines = count_lines(hunk->contents[0]);
    run.new_lines = run.changed ? count_lines(hunk->contents[1]) : run.old_lines;
    out.runs.push_back(run);
    out.old_parts.push_back(hunk->contents[0]);
    out.new_parts.push_back(hunk->contents[1]);
  }
  return out;
}

// The hunks, each written straight to `out`: their counts are known from
// the runs before their lines are written.
void append_text_hunks(std::string& out, std::string_view old_text, std::string_view new_text) {
  // byte_runs holds views into old_text and new_text, which stay alive for the whole append_hunks
  // call.
  const ByteRuns byte_runs = content_runs(old_text, new_text);
  append_hunks(out, byte_runs.runs, HunkHeaderStyle::kFull,
               [&](char mark, size_t run, HunkSide side, size_t from, size_t count) {
                 const std::string_view part =
                     (side == HunkSide::kOld ? byte_runs.old_parts : byte_runs.new_parts)[run];
                 const size_t begin = skip_lines(part, from);
                 append_marked(out, mark, part.substr(begin, skip_lines(part.substr(begin), count)));
               });
}

std::string io_error_text(const std::error_code& ec) {
  // OS and generic error codes get their message from IoError; any other category keeps its own
  // message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return IoError::from_os(ec.value()).message();
  }
  return ec.message();
}

std::expected<DiffSide, VcsError> read_conflict(const vz_lib::store::Store& store, vz_lib::repo_path::RepoPath path,
                                                const vz_lib::backend::MergedTreeValue& value) {
  namespace vzc = vz_lib::conflicts;
  auto conflict =
      vzc::try_materialize_file_conflict_value(store, path, value, vz_lib::conflict_labels::ConflictLabels::unlabeled());
  // A failed materialization is an error. A successful but empty result means some term is not a
  // file, so the fixed non-file text is shown.
  if (!conflict) return std::unexpected(VcsError::other("failed to materialize conflict: " + conflict.error().message()));
  if (!*conflict) return DiffSide::non_file_conflict();
  vzc::ConflictMarkerOptions options;
  options.style = vzc::ConflictMarkerStyle::kGit;
  // Without a fixed length the materializer chooses the marker length itself.
  options.marker_len = std::nullopt;
  options.merge_options = vz_lib::tree_merge::MergeOptions{};
  return DiffSide::conflict(vzc::materialize_merge_result_to_bytes((*conflict)->contents, (*conflict)->labels, options));
}

}  // namespace

std::optional<std::string_view> DiffSide::shown() const {
  if (kind == Kind::kFile || kind == Kind::kConflict) return std::string_view(bytes);
  return std::nullopt;
}

bool should_skip_path(std::string_view path) { return is_patch_excluded_path(path); }

void append_file_diff(std::string& out, std::string_view path, const DiffSide& old_side, const DiffSide& new_side) {
  // Compared and diffed as bytes, decoded only as lines are written: two
  // sides that differ only in bytes that are not UTF-8 decode alike.
  const std::optional<std::string_view> old_text = old_side.shown();
  const std::optional<std::string_view> new_text = new_side.shown();
  if (!old_text && !new_text) return;
  // Equal shown bytes give no section even when the executable bit or the kind differs. For
  // example, a change that only sets the executable bit writes nothing.
  if (old_text && new_text && *old_text == *new_text) return;

  const std::string a = quote_patch_path("a/", path);
  const std::string b = quote_patch_path("b/", path);
  fmt::format_to(std::back_inserter(out), "diff --git {} {}\n", a, b);
  // A side that shows nothing (absent, symlink or submodule) makes the other side an added or
  // deleted file, always with mode 100644.
  if (!old_text) {
    fmt::format_to(std::back_inserter(out), "new file mode 100644\n--- /dev/null\n+++ {}\n", b);
  } else if (!new_text) {
    fmt::format_to(std::back_inserter(out), "deleted file mode 100644\n--- {}\n+++ /dev/null\n", a);
  } else {
    fmt::format_to(std::back_inserter(out), "--- {}\n+++ {}\n", a, b);
  }
  // The missing side becomes empty text, so every line of the other side appears as an addition or
  // a deletion.
  append_text_hunks(out, old_text.value_or(""), new_text.value_or(""));
}

std::expected<DiffSide, VcsError> read_diff_side(const vz_lib::store::Store& store, vz_lib::repo_path::RepoPath path,
                                                 const vz_lib::backend::MergedTreeValue& value) {
  using vz_lib::backend::TreeValue;
  // An unresolved value goes to the conflict path before first() is looked at.
  if (!value.is_resolved()) return read_conflict(store, path, value);
  const std::optional<TreeValue>& term = value.first();
  // An empty first term of a resolved value means the path is absent on this side.
  if (!term) return DiffSide::absent();
  switch (term->kind()) {
    case TreeValue::Kind::kFile: {
      const TreeValue::File& file = *term->as_file();
      auto reader = store.read_file(path, file.id);
      if (!reader) return std::unexpected(VcsError::other("failed to read file: " + store_error_text(reader.error())));
      auto contents = vz_lib::file_util::read_all(**reader);
      if (!contents) return std::unexpected(VcsError::other("failed to read content: " + io_error_text(contents.error())));
      return DiffSide::file(std::move(*contents), file.executable);
    }
    // A link's target is never shown, so it is not read.
    case TreeValue::Kind::kSymlink: return DiffSide::symlink({});
    case TreeValue::Kind::kGitSubmodule: return DiffSide::submodule();
    // A directory counts as absent, so only file-level values produce text.
    case TreeValue::Kind::kTree: return DiffSide::absent();
  }
  return DiffSide::absent();
}

std::vector<vz_lib::tree_diff::TreeDiffEntry> collect_file_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                                                const vz_lib::merged_tree::MergedTree& new_tree,
                                                                const vz_lib::matchers::Matcher& matcher) {
  std::vector<vz_lib::tree_diff::TreeDiffEntry> entries;
  // Keeps only file-level entries. They are collected whole, so write_tree_diff can check every
  // entry before reading any side.
  auto stream = vz_lib::tree_diff::stream_without_trees(old_tree.diff_stream_internal(new_tree, matcher));
  while (auto entry = stream->next()) entries.push_back(std::move(*entry));
  return entries;
}

std::expected<void, VcsError> write_tree_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                              const vz_lib::merged_tree::MergedTree& new_tree,
                                              const vz_lib::matchers::Matcher& matcher, const PatchSink& sink) {
  const std::vector<vz_lib::tree_diff::TreeDiffEntry> entries = collect_file_diff(old_tree, new_tree, matcher);
  // This pass checks every entry before any section is built, including entries under skipped
  // paths, so an iteration error reaches the sink as no output at all.
  for (const vz_lib::tree_diff::TreeDiffEntry& entry : entries) {
    if (!entry.values) return std::unexpected(VcsError::other("diff iteration error: " + store_error_text(entry.values.error())));
  }
  // Both sides are read from new_tree's store, which relies on both trees sharing one store.
  const vz_lib::store::Store& store = new_tree.store();
  std::string section;
  for (const vz_lib::tree_diff::TreeDiffEntry& entry : entries) {
    const std::string_view path = entry.path.as_internal_file_string();
    if (should_skip_path(path)) continue;
    auto old_side = read_diff_side(store, entry.path, entry.values->before);
    if (!old_side) return std::unexpected(std::move(old_side.error()));
    auto new_side = read_diff_side(store, entry.path, entry.values->after);
    if (!new_side) return std::unexpected(std::move(new_side.error()));
    // The buffer is reused across paths and cleared so it holds one path's section. An empty
    // section means no shown change, and it is not passed to the sink.
    section.clear();
    append_file_diff(section, path, *old_side, *new_side);
    // A sink that returns false stops the walk. Sections it already accepted stay delivered.
    if (!section.empty() && !sink(section)) return std::unexpected(VcsError::other(std::string(kPatchOutputRefused)));
  }
  return {};
}

std::expected<std::string, VcsError> render_tree_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                                      const vz_lib::merged_tree::MergedTree& new_tree,
                                                      const vz_lib::matchers::Matcher& matcher) {
  std::string out;
  // This sink never refuses, so only a read error ends the walk early, and the partial `out` is
  // then dropped.
  auto written = write_tree_diff(old_tree, new_tree, matcher, [&out](std::string_view section) {
    out.append(section);
    return true;
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return out;
}

}  // namespace ombrel_cli
