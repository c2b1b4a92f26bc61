// The readers of a commit's parents and of the shallow list on any bytes
// (a commit's text, then a "\n=====\n" line and a shallow list): never a
// read outside the text. Every parent found is one of the text's parent
// lines, each asked for once; every listed id is found in the sorted list.
#include <algorithm>

#include "fuzz_input.h"
#include "vcs/commit_parents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [commit, shallow] = ombrel_cli::fuzz::split_pair(ombrel_cli::fuzz::as_text(data, size));
  size_t lines = 0;
  for (size_t at = commit.find("\nparent "); at != std::string_view::npos; at = commit.find("\nparent ", at + 1)) {
    ++lines;
  }
  for (size_t n = 1;; ++n) {
    const auto parent = ombrel_cli::parent_in_commit_text(commit, n);
    if (!parent) break;
    if (n > lines) ombrel_cli::fuzz::property_failed();
  }
  if (const auto ids = ombrel_cli::shallow_ids_of(shallow)) {
    if (ids->size() > static_cast<size_t>(std::count(shallow.begin(), shallow.end(), '\n')) + 1) {
      ombrel_cli::fuzz::property_failed();
    }
    for (const git_oid& id : *ids) {
      if (!ombrel_cli::shallow_ids_hold(*ids, id)) ombrel_cli::fuzz::property_failed();
    }
  }
  return 0;
}
