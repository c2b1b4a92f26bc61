// For tests: diff options that name a comparison.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/diff/diff_options.h"

namespace ombrel_cli {

// Options with only `references` and `file` set.
inline DiffOptions with_references(std::optional<commit_reference::CommitReference> references,
                                   std::optional<std::vector<std::string>> file = std::nullopt) {
  DiffOptions options;
  options.references = std::move(references);
  options.file = std::move(file);
  return options;
}

}  // namespace ombrel_cli
