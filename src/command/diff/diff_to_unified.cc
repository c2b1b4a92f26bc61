#include "command/diff/diff_to_unified.h"

#include "command/diff/local_diffs.h"
#include "command/diff/pr_files.h"
#include "command/diff/unified.h"
#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/pr_lookup.h"

namespace ombrel_cli {
namespace {

std::expected<std::string, std::string> patch_or_message(std::expected<std::string, VcsError> patch) {
  if (!patch) return std::unexpected(patch.error().message());
  return std::move(*patch);
}

}  // namespace

std::expected<std::string, std::string> diff_to_unified(DiffOptions options,
                                                        const VcsBackend& backend) {
  namespace cr = commit_reference;
  if (options.detect_pr && !options.pr) {
    auto number = detect_current_branch_pr();
    if (!number) return std::unexpected(std::move(number.error()));
    options.pr = std::move(*number);
  }
  if (options.pr) return fetch_pr_unified_diff(*options.pr, options.origin);
  const auto* single =
      options.references ? std::get_if<cr::Single>(&*options.references) : nullptr;
  if (single != nullptr && parse_pr_input(single->reference)) {
    return fetch_pr_unified_diff(single->reference, options.origin);
  }

  if (!options.file && options.references) {
    if (single != nullptr) {
      auto commit = backend.get_commit(single->reference);
      if (!commit) return std::unexpected(commit.error().message());
      return std::move(commit->diff);
    }
    if (const auto* range = std::get_if<cr::Range>(&*options.references)) {
      return patch_or_message(backend.get_range_diff(range->from, range->to, false));
    }
    if (const auto* range = std::get_if<cr::MergeBaseRange>(&*options.references)) {
      return patch_or_message(backend.get_range_diff(range->from, range->to, true));
    }
  }
  // File by file: only the text grows, never every file's contents at once.
  std::string text;
  auto loaded = for_each_file_diff(options, backend, [&text](FileDiff&& file) { append_unified_file(text, file); });
  if (!loaded) return std::unexpected(loaded.error().message());
  return text;
}

}  // namespace ombrel_cli
