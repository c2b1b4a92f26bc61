// A pull request's changed files, fetched as its review bundle
// (ombrel/pr/pr_lookup.h), as FileDiff records for the viewer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command/diff/file_diff.h"
#include "ombrel/pr/pr_lookup.h"

namespace ombrel_cli {

// The two sides of a file as far as its patch shows them.
struct PatchSides {
  std::string old_text;
  std::string new_text;
  std::vector<LineAnchor> old_anchors;
  std::vector<LineAnchor> new_anchors;
};

// Lines are split at line feeds (a carriage return before one is dropped
// too); a line starting with "+" goes to the new side, "-" to the old, " "
// to both, each without that first byte; every other line (hunk headers,
// "\ No newline" markers, empty lines) is dropped. Each side's lines are
// joined by line feeds with none at the end. Each well-formed hunk header
// "@@ -a[,b] +c[,d] @@" anchors the lines that follow it at a and c, so the
// viewer numbers them as in the real file.
PatchSides rebuild_patch_sides(std::string_view patch);

// The files of a bundle in order (ombrel::review_bundle_files): the texts
// rebuilt from "patch" (none: two empty texts); binary when "binary" is true
// or either text has a NUL among its first 8192 bytes. Errors as
// ombrel::review_bundle_files.
std::expected<std::vector<FileDiff>, std::string> review_bundle_file_diffs(const nlohmann::json& bundle);

// fetch_review_bundle, then review_bundle_file_diffs. Shows nothing.
std::expected<std::vector<FileDiff>, std::string> fetch_pr_file_diffs(const PrInfo& pr);

// fetch_pr_file_diffs under a spinner on
// standard output ("Fetching diff for {owner}/{repo}#{number}"), which ends
// with "Fetched {} files" or "PR has no changed files", or is cleared on a
// failure.
std::expected<std::vector<FileDiff>, std::string> load_pr_file_diffs(const PrInfo& pr);

}  // namespace ombrel_cli
