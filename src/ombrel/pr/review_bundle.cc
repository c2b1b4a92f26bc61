#include "command/diff/review_bundle.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command/diff/unified.h"
#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"
#include "term/spinner.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;
namespace api = ombrel::api;

constexpr std::string_view kNoCompare = "review bundle did not include compare data";
constexpr std::string_view kNoFiles = "review bundle compare data did not include files";

// The "files" array of a bundle; null when "compare" is null.
std::expected<const json*, std::string> bundle_files(const json& bundle) {
  if (!bundle.is_object()) return std::unexpected(std::string(kNoCompare));
  const auto compare = bundle.find("compare");
  if (compare == bundle.end()) return std::unexpected(std::string(kNoCompare));
  if (compare->is_null()) return nullptr;
  if (!compare->is_object() || compare->empty()) return std::unexpected(std::string(kNoFiles));
  const auto files = compare->find("files");
  if (files == compare->end() || !files->is_array()) return std::unexpected(std::string(kNoFiles));
  return &*files;
}

// The record's non-empty string "filename", or null for a record to skip.
const std::string* filename_of(const json& record) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find("filename");
  if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

FileStatus status_of(const json& record) {
  const auto it = record.find("status");
  if (it != record.end() && it->is_string()) {
    const auto& status = it->get_ref<const std::string&>();
    if (status == "added") return FileStatus::Added;
    if (status == "removed" || status == "deleted") return FileStatus::Deleted;
  }
  return FileStatus::Modified;
}

const std::string* string_member(const json& record, std::string_view name) {
  const auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool binary_flag(const json& record) {
  const auto it = record.find("binary");
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// The path before a rename: the first of the two names present decides.
const std::string* previous_filename(const json& record) {
  for (std::string_view name : {"previous_filename", "previousFilename"}) {
    const auto it = record.find(name);
    if (it == record.end()) continue;
    return it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  }
  return nullptr;
}

// Reads decimal digits at `pos`; false when there are none or too many.
bool read_count(std::string_view text, size_t& pos, size_t& value) {
  const char* begin = text.data() + pos;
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
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = end == std::string_view::npos ? patch.size() : end + 1;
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
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<FileDiff> out;
  if (*files == nullptr) return out;
  for (const json& record : **files) {
    const std::string* filename = filename_of(record);
    if (filename == nullptr) continue;
    const std::string* patch = string_member(record, "patch");
    PatchSides sides = rebuild_patch_sides(patch == nullptr ? std::string_view() : *patch);
    FileDiff file;
    file.path = *filename;
    file.status = status_of(record);
    file.is_binary = binary_flag(record) || looks_binary(sides.old_text, sides.new_text);
    file.old_content = std::move(sides.old_text);
    file.new_content = std::move(sides.new_text);
    file.old_anchors = std::move(sides.old_anchors);
    file.new_anchors = std::move(sides.new_anchors);
    out.push_back(std::move(file));
  }
  return out;
}

std::expected<std::string, std::string> platform_review_bundle_to_unified_diff(const json& bundle) {
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files.error()));
  std::string out;
  if (*files == nullptr) return out;
  for (const json& record : **files) {
    const std::string* filename = filename_of(record);
    if (filename == nullptr) continue;
    const FileStatus status = status_of(record);
    const std::string* old_path = previous_filename(record);
    const std::string a = quote_patch_path("a/", old_path != nullptr ? *old_path : *filename);
    const std::string b = quote_patch_path("b/", *filename);
    out += fmt::format("diff --git {} {}\n", a, b);
    switch (status) {
      case FileStatus::Added: out += fmt::format("new file mode 100644\n--- /dev/null\n+++ {}\n", b); break;
      case FileStatus::Deleted: out += fmt::format("deleted file mode 100644\n--- {}\n+++ /dev/null\n", a); break;
      case FileStatus::Modified:
        if (old_path != nullptr) {
          out += fmt::format("rename from {}\nrename to {}\n", quote_patch_path("", *old_path),
                             quote_patch_path("", *filename));
        }
        out += fmt::format("--- {}\n+++ {}\n", a, b);
        break;
    }
    if (const std::string* patch = string_member(record, "patch")) {
      out += *patch;
      if (!patch->empty() && patch->back() != '\n') out += '\n';
    } else if (binary_flag(record)) {
      out += fmt::format("Binary files {} and {} differ\n", a, b);
    }
    if (out.back() != '\n') out += '\n';
  }
  return out;
}

std::expected<json, std::string> fetch_review_bundle(const PrInfo& pr) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error().message());
  auto repo_path = api::repo_path(pr.owner, pr.repo);
  if (!repo_path) return std::unexpected(repo_path.error().message());
  return block_on_platform(*client,
                           api::ApiRequest::get(fmt::format("{}/pulls/{}/review-bundle", *repo_path, pr.number)));
}

std::expected<std::vector<FileDiff>, std::string> fetch_pr_file_diffs(const PrInfo& pr) {
  auto bundle = fetch_review_bundle(pr);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return review_bundle_file_diffs(*bundle);
}

std::expected<std::vector<FileDiff>, std::string> load_pr_file_diffs(const PrInfo& pr) {
  Spinner spinner(stdout, fmt::format("Fetching diff for {}/{}#{}", pr.owner, pr.repo, pr.number));
  auto files = fetch_pr_file_diffs(pr);
  if (!files) return files;
  spinner.succeed(files->empty() ? std::string("PR has no changed files")
                                 : fmt::format("Fetched {} files", files->size()));
  return files;
}

std::expected<std::string, std::string> fetch_pr_unified_diff(std::string_view reference,
                                                              const std::optional<std::string>& origin) {
  auto pr = fetch_pr_info(reference, origin);
  if (!pr) return std::unexpected(std::move(pr.error()));
  auto bundle = fetch_review_bundle(*pr);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return platform_review_bundle_to_unified_diff(*bundle);
}

}  // namespace ombrel_cli
