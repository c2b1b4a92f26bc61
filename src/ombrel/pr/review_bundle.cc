/*
 * Reads the platform's review bundle JSON into ReviewBundleFile records and renders them as
 * git-style unified diff text. bundle_files checks the shape down to "compare.files".
 * review_bundle_files turns each usable record into a ReviewBundleFile through small per-field
 * readers, and platform_review_bundle_to_unified_diff formats those records one after another.
 * Records hold string_views into the bundle, so the bundle must outlive both the vector and the
 * rendering.
 */
#include "ombrel/pr/review_bundle.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vcs/patch_path.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Error texts shared by every shape check; callers and tests compare them verbatim.
constexpr std::string_view kNoCompare = "review bundle did not include compare data";
constexpr std::string_view kNoFiles = "review bundle compare data did not include files";

// The "files" array of a bundle; null when "compare" is null.
std::expected<const json*, std::string> bundle_files(const json& bundle) {
  // A bundle that is not an object, or that lacks "compare", is the missing-compare error. An
  // empty object {} for "compare" is the missing-files error.
  if (!bundle.is_object()) return std::unexpected(std::string(kNoCompare));
  const auto compare = bundle.find("compare");
  if (compare == bundle.end()) return std::unexpected(std::string(kNoCompare));
  // A null result means "no files" and is a success, distinct from the error cases.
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

// "renamed" or any other text, or no string status, maps to Modified. A rename is carried only by
// the previous filename.
ReviewBundleFile::Status status_of(const json& record) {
  const auto it = record.find("status");
  if (it != record.end() && it->is_string()) {
    const auto& status = it->get_ref<const std::string&>();
    if (status == "added") return ReviewBundleFile::Status::Added;
    if (status == "removed" || status == "deleted") return ReviewBundleFile::Status::Deleted;
  }
  return ReviewBundleFile::Status::Modified;
}

std::optional<std::string_view> string_member(const json& record, std::string_view name) {
  const auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get_ref<const std::string&>();
}

// Only a JSON true counts; "true" or 1 give false.
bool binary_flag(const json& record) {
  const auto it = record.find("binary");
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// The path before a rename: the first of the two names present decides.
std::optional<std::string_view> previous_filename(const json& record) {
  for (std::string_view name : {"previous_filename", "previousFilename"}) {
    // A present but non-string first name returns none without trying the second. For example,
    // "previous_filename": null hides "previousFilename": "z.txt".
    if (record.contains(name)) return string_member(record, name);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<ReviewBundleFile>, std::string> review_bundle_files(const json& bundle) {
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<ReviewBundleFile> out;
  // A null "compare" yields an empty vector, which renders as empty text.
  if (*files == nullptr) return out;
  // This is an upper bound, since records without a usable filename are skipped.
  out.reserve((*files)->size());
  for (const json& record : **files) {
    const std::string* filename = filename_of(record);
    if (filename == nullptr) continue;
    out.push_back(ReviewBundleFile{*filename, status_of(record), previous_filename(record),
                                   string_member(record, "patch"), binary_flag(record)});
  }
  return out;
}

std::expected<std::string, std::string> platform_review_bundle_to_unified_diff(const json& bundle) {
  auto files = review_bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files.error()));
  std::string out;
  for (const ReviewBundleFile& file : *files) {
    // The a/ side names the old path, so a deleted "d.txt" with previousFilename "was.txt" renders
    // as a/was.txt.
    const std::string a = quote_patch_path("a/", file.previous_filename.value_or(file.filename));
    const std::string b = quote_patch_path("b/", file.filename);
    out += fmt::format("diff --git {} {}\n", a, b);
    // Rename lines appear only for Modified. An added or deleted file with a previous name gets
    // only its mode and label lines.
    switch (file.status) {
      case ReviewBundleFile::Status::Added:
        out += fmt::format("new file mode 100644\n--- /dev/null\n+++ {}\n", b);
        break;
      case ReviewBundleFile::Status::Deleted:
        out += fmt::format("deleted file mode 100644\n--- {}\n+++ /dev/null\n", a);
        break;
      case ReviewBundleFile::Status::Modified:
        if (file.previous_filename) {
          // Rename lines carry bare paths, quoted only when needed, without the a/ or b/ prefix.
          out += fmt::format("rename from {}\nrename to {}\n", quote_patch_path("", *file.previous_filename),
                             quote_patch_path("", file.filename));
        }
        out += fmt::format("--- {}\n+++ {}\n", a, b);
        break;
    }
    // A patch wins over the binary flag. An empty patch adds nothing, and a patch without a final
    // line feed gets one, so the next "diff --git" starts a new line.
    if (file.patch) {
      out += *file.patch;
      if (!file.patch->empty() && file.patch->back() != '\n') out += '\n';
    } else if (file.binary) {
      out += fmt::format("Binary files {} and {} differ\n", a, b);
    }
    if (out.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace ombrel_cli::ombrel
