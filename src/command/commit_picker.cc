/*
 * Reads the commit log, offers its labels to the fuzzy picker, and maps the first chosen index
 * back to that entry's id. Labels are pushed in log order, so an index into the labels is also an
 * index into the entries.
 */
#include "command/commit_picker.h"

#include <vector>

#include "term/fuzzy_picker.h"

namespace ombrel_cli::command {

CliResult<std::string> select_commit(const VcsBackend& repo) {
  auto entries = repo.get_commit_log_entries();
  if (!entries) return std::unexpected(OmbrelCliError::vcs(std::move(entries.error())));
  if (entries->empty()) return std::unexpected(OmbrelCliError::command("no commits available for selection"));
  std::vector<std::string> labels;
  labels.reserve(entries->size());
  for (const CommitListEntry& entry : *entries) labels.push_back(entry.label);

  const term::PickerTexts texts{
      .prompt = "Search commits: ",
      .header = "Select a commit  •  ↑/↓ move  •  Enter accept  •  Esc cancel",
      .pointer = "❯",
      .marker = "*",
      .ellipsis = "..",
  };
  auto picked = term::run_fuzzy_picker(labels, texts);
  // The picker's own error message is kept after the prefix.
  if (!picked) return std::unexpected(OmbrelCliError::command("commit picker failed: " + picked.error().message()));
  switch (picked->outcome) {
    case term::PickerResult::Outcome::Interrupted: return std::unexpected(OmbrelCliError::interrupted());
    case term::PickerResult::Outcome::Cancelled:
      return std::unexpected(OmbrelCliError::command("no commit selected"));
    case term::PickerResult::Outcome::Accepted: break;
  }
  // The index is checked against the entry count, so an empty or out-of-range choice becomes an
  // error instead of a read past the end.
  if (picked->chosen.empty() || picked->chosen.front() >= entries->size()) {
    return std::unexpected(OmbrelCliError::command("commit picker returned no selection"));
  }
  // entries is local, so its id can be moved out.
  return std::move((*entries)[picked->chosen.front()].id);
}

}  // namespace ombrel_cli::command
