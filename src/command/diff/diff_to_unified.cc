/*
 * Produces unified diff text for the diff options from one of three sources: a pull request's text
 * fetched whole, the repository's own patch of a commit or range, or local files rendered one at a
 * time. write_unified chooses the source and streams pieces to a PatchSink. diff_to_unified is
 * write_unified with a sink that appends every piece to one string. Every error comes back as
 * text, and a repository error becomes its message.
 */
#include "command/diff/diff_to_unified.h"

#include "command/diff/local_diffs.h"
#include "command/diff/pr_files.h"
#include "command/diff/unified.h"
#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/pr_lookup.h"

namespace ombrel_cli {
namespace {

// Gives backend results the same string error type as every other path.
std::expected<void, std::string> written_or_message(std::expected<void, VcsError> written) {
  if (!written) return std::unexpected(written.error().message());
  return {};
}

// A pull request's text, which comes whole from the server.
std::expected<void, std::string> write_whole(std::expected<std::string, std::string> text,
                                             const PatchSink& sink) {
  if (!text) return std::unexpected(std::move(text.error()));
  // An empty pull-request text hands nothing to the sink and succeeds.
  if (!text->empty() && !sink(*text)) return std::unexpected(std::string(kPatchOutputRefused));
  return {};
}

}  // namespace

std::expected<void, std::string> write_unified(DiffOptions options, const VcsBackend& backend,
                                               const PatchSink& sink) {
  namespace cr = commit_reference;
  // An explicit --pr wins over detection, and a failed detection ends the run with its error.
  if (options.detect_pr && !options.pr) {
    auto number = detect_current_branch_pr();
    if (!number) return std::unexpected(std::move(number.error()));
    options.pr = std::move(*number);
  }
  if (options.pr) return write_whole(fetch_pr_unified_diff(*options.pr, options.origin), sink);
  const auto* single =
      options.references ? std::get_if<cr::Single>(&*options.references) : nullptr;
  // A lone reference such as "42" is tried as a pull request before it is tried as a commit.
  if (single != nullptr && parse_pr_input(single->reference)) {
    return write_whole(fetch_pr_unified_diff(single->reference, options.origin), sink);
  }

  // The backend's whole patch is used only without --file; the working tree and A..- fall through
  // to per-file rendering.
  if (!options.file && options.references) {
    if (single != nullptr) return written_or_message(backend.write_commit_diff(single->reference, sink));
    if (const auto* range = std::get_if<cr::Range>(&*options.references)) {
      return written_or_message(backend.write_range_diff(range->from, range->to, false, sink));
    }
    if (const auto* range = std::get_if<cr::MergeBaseRange>(&*options.references)) {
      return written_or_message(backend.write_range_diff(range->from, range->to, true, sink));
    }
  }
  // File by file: one file's texts and section at a time.
  bool refused = false;
  std::string section;
  // After the sink refuses a piece, later files are still visited but are neither rendered nor
  // sent.
  auto loaded = for_each_file_diff(options, backend, [&](FileDiff&& file) {
    if (refused) return;
    // The section is reused, so it must be cleared of the previous file's text.
    section.clear();
    append_unified_file(section, file);
    refused = !sink(section);
  });
  if (!loaded) return std::unexpected(loaded.error().message());
  if (refused) return std::unexpected(std::string(kPatchOutputRefused));
  return {};
}

std::expected<std::string, std::string> diff_to_unified(DiffOptions options,
                                                        const VcsBackend& backend) {
  std::string text;
  auto written = write_unified(std::move(options), backend, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return text;
}

}  // namespace ombrel_cli
