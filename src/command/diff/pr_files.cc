/*
 * Turns a pull request's review bundle into one FileDiff per changed file.
 * review_bundle_file_diffs runs each record's patch through rebuild_patch_sides. That function
 * routes each line to the old or new side by its first byte and anchors each side at every
 * readable hunk header. fetch_pr_file_diffs fetches the bundle first, and load_pr_file_diffs adds
 * a spinner around that. Fetch and shape errors pass through as their text.
 */
#include "command/diff/pr_files.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/pr/review_bundle.h"
#include "term/spinner.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// Modified, and any status not listed, becomes Modified.
FileStatus file_status(ombrel::ReviewBundleFile::Status status) {
  switch (status) {
    case ombrel::ReviewBundleFile::Status::Added: return FileStatus::Added;
    case ombrel::ReviewBundleFile::Status::Deleted: return FileStatus::Deleted;
    case ombrel::ReviewBundleFile::Status::Modified: break;
  }
  return FileStatus::Modified;
}

// Reads decimal digits at `pos`; false when there are none or too many.
bool read_count(std::string_view text, size_t& pos, size_t& value) {
  const char* begin = text.data() + pos;
  // A value too large for size_t yields an error code, so reading fails rather than wrapping; pos
  // moves only on success.
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end == begin) return false;
  pos += static_cast<size_t>(end - begin);
  return true;
}

// "-a" or "-a,b" (with `sign`) at `pos`: the start a.
bool read_range(std::string_view text, size_t& pos, char sign, size_t& start) {
  if (pos >= text.size() || text[pos] != sign) return false;
  ++pos;
  if (!read_count(text, pos, start)) return false;
  size_t count = 0;
  if (pos < text.size() && text[pos] == ',') {
    ++pos;
    if (!read_count(text, pos, count)) return false;
  }
  return true;
}

// The two starts of "@@ -a[,b] +c[,d] @@...".
std::optional<std::pair<size_t, size_t>> hunk_header_starts(std::string_view line) {
  // Trace "@@ -10,3 +12,4 @@ fn a()": the old range gives 10, the space is skipped, the new range
  // gives 12, then " @@" is found and (10, 12) is returned, ignoring the text after it. "@@ broken
  // @@" fails at the missing "-".
  size_t pos = 3;  // after "@@ "
  if (!line.starts_with("@@ ")) return std::nullopt;
  size_t old_start = 0, new_start = 0;
  if (!read_range(line, pos, '-', old_start)) return std::nullopt;
  if (pos >= line.size() || line[pos] != ' ') return std::nullopt;
  ++pos;
  if (!read_range(line, pos, '+', new_start)) return std::nullopt;
  if (line.substr(pos, 3) != " @@") return std::nullopt;
  return std::pair{old_start, new_start};
}

void append_side_line(std::string& text, size_t& lines, std::string_view line) {
  // The separator goes before every line but the first, so a side never ends with a line feed.
  if (lines > 0) text += '\n';
  text.append(line);
  ++lines;
}

}  // namespace

PatchSides rebuild_patch_sides(std::string_view patch) {
  PatchSides sides;
  size_t old_lines = 0, new_lines = 0;
  size_t start = 0;
  while (start < patch.size()) {
    size_t end = patch.find('\n', start);
    std::string_view line = patch.substr(start, end == std::string_view::npos ? end : end - start);
    // Only a carriage return right before a line feed is dropped; one ending an unterminated last
    // line stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = end == std::string_view::npos ? patch.size() : end + 1;
    // A lone " " is not empty, so it adds an empty line to both sides.
    if (line.empty()) continue;
    switch (line.front()) {
      case '+': append_side_line(sides.new_text, new_lines, line.substr(1)); break;
      case '-': append_side_line(sides.old_text, old_lines, line.substr(1)); break;
      case ' ':
        append_side_line(sides.old_text, old_lines, line.substr(1));
        append_side_line(sides.new_text, new_lines, line.substr(1));
        break;
      case '@':
        if (const auto starts = hunk_header_starts(line)) {
          // Each anchor pairs the number of lines already on that side with the header's start.
          // After a hunk with three old lines, "@@ -40 ..." anchors old index 3 at 40. An
          // unreadable header adds no anchor.
          sides.old_anchors.push_back(LineAnchor{old_lines, starts->first});
          sides.new_anchors.push_back(LineAnchor{new_lines, starts->second});
        }
        break;
      default: break;
    }
  }
  return sides;
}

std::expected<std::vector<FileDiff>, std::string> review_bundle_file_diffs(const json& bundle) {
  auto records = ombrel::review_bundle_files(bundle);
  if (!records) return std::unexpected(std::move(records.error()));
  std::vector<FileDiff> out;
  out.reserve(records->size());
  for (const ombrel::ReviewBundleFile& record : *records) {
    PatchSides sides = rebuild_patch_sides(record.patch.value_or(std::string_view()));
    FileDiff file;
    file.path = record.filename;
    file.status = file_status(record.status);
    file.is_binary = record.binary || looks_binary(sides.old_text, sides.new_text);
    file.old_content = std::move(sides.old_text);
    file.new_content = std::move(sides.new_text);
    file.old_anchors = std::move(sides.old_anchors);
    file.new_anchors = std::move(sides.new_anchors);
    out.push_back(std::move(file));
  }
  return out;
}

std::expected<std::vector<FileDiff>, std::string> fetch_pr_file_diffs(const PrInfo& pr) {
  auto bundle = fetch_review_bundle(pr);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return review_bundle_file_diffs(*bundle);
}

std::expected<std::vector<FileDiff>, std::string> load_pr_file_diffs(const PrInfo& pr) {
  Spinner spinner(stdout, fmt::format("Fetching diff for {}/{}#{}", pr.owner, pr.repo, pr.number));
  auto files = fetch_pr_file_diffs(pr);
  // On an error this returns before succeed, so no success text is shown.
  if (!files) return files;
  spinner.succeed(files->empty() ? std::string("PR has no changed files")
                                 : fmt::format("Fetched {} files", files->size()));
  return files;
}

}  // namespace ombrel_cli
