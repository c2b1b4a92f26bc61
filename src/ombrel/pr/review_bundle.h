// A pull request's review bundle, the platform's JSON account of its changed
// files with their patches, read as file records (the viewer builds its
// FileDiff rows from them) or written as git-style unified diff text (for
// `omb pr diff`, `omb diff --json` and `explain`).
//
//   {"compare": {"files": [{"filename": "src/a.c", "status": "modified",
//                           "patch": "@@ -3,2 +3,2 @@\n x\n-y\n+z"}]}}
//
// "compare": null means the pull request changes nothing. A file record that
// is not an object or has no non-empty string "filename" is skipped.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// One file record of a bundle; its texts view the bundle, which must outlive
// the record.
struct ReviewBundleFile {
  // "added" -> Added, "removed" or "deleted" -> Deleted, anything else
  // (or none) -> Modified.
  enum class Status { Added, Modified, Deleted };

  std::string_view filename;  // never empty
  Status status = Status::Modified;
  // The path before a rename: the first of "previous_filename" and
  // "previousFilename" present decides; none when that is not a string.
  std::optional<std::string_view> previous_filename;
  std::optional<std::string_view> patch;  // none when absent or not a string
  bool binary = false;                    // "binary" is true
};

// The file records in order; none when "compare" is null. Errors: "review
// bundle did not include compare data" (not an object, or no "compare"),
// "review bundle compare data did not include files" ("compare" neither null
// nor a non-empty object with an array "files").
std::expected<std::vector<ReviewBundleFile>, std::string> review_bundle_files(const nlohmann::json& bundle);

// The bundle as unified text: per file "diff --git a/OLD b/NEW", the mode
// and label lines by status (rename lines for a modified file with a
// previous filename), then the patch with a final line feed, or "Binary
// files a/OLD and b/NEW differ" for a binary file without a patch. Paths
// that hold control characters, quotes or backslashes are quoted
// (quote_patch_path). Empty for no files; errors as review_bundle_files.
std::expected<std::string, std::string> platform_review_bundle_to_unified_diff(const nlohmann::json& bundle);

}  // namespace ombrel_cli::ombrel
