// The options of one run of `omb diff`, built by the dispatcher from the
// parsed command line and the AI settings' fall-backs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "grammar/commit_reference.h"

namespace ombrel_cli {

struct DiffOptions {
  // The one comparison after resolve_cli_references; absent for the working
  // tree.
  std::optional<commit_reference::CommitReference> references;
  std::optional<std::string> pr;  // --pr: a number or a pull-request address
  // --file: exact repository paths to keep; absent when not given (an empty
  // list keeps nothing).
  std::optional<std::vector<std::string>> file;
  std::optional<std::string> theme;
  std::optional<std::string> focus;
  std::optional<std::string> origin;  // owner/repo for pull-request numbers
  bool detect_pr = false;
  bool watch = false;
  bool stacked = false;
  bool wrap = false;
};

}  // namespace ombrel_cli
