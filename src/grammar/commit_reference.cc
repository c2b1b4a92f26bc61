#include "grammar/commit_reference.h"

namespace ombrel_cli::commit_reference {

std::string to_string(ReferenceParseError error) {
  switch (error) {
    case ReferenceParseError::Empty:
      return "empty reference string";
  }
  return {};
}

// An empty side stays empty: what it stands for depends on the repository
// ("HEAD" in git, "@" in an engine workspace), which is not known yet.
std::expected<CommitReference, ReferenceParseError> parse_commit_reference(std::string_view text) {
  if (text.empty()) return std::unexpected(ReferenceParseError::Empty);
  if (size_t at = text.find("..."); at != std::string_view::npos) {
    return MergeBaseRange{std::string(text.substr(0, at)), std::string(text.substr(at + 3))};
  }
  if (size_t at = text.find(".."); at != std::string_view::npos) {
    std::string_view right = text.substr(at + 2);
    if (right == "-") return RangeWithWorkingTree{std::string(text.substr(0, at))};
    return Range{std::string(text.substr(0, at)), std::string(right)};
  }
  return Single{std::string(text)};
}

}  // namespace ombrel_cli::commit_reference
