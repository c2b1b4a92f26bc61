/*
 * Splits a git-style commit reference. "a...b" becomes a merge-base range, "a..b" becomes a range,
 * and "a..-" becomes a range with the working tree. Any other nonempty text stays single, and an
 * empty side of a range becomes HEAD.
 */
#include "config/cli/commit_reference.h"

namespace ombrel_cli::commit_reference {
namespace {

constexpr std::string_view kHead = "HEAD";

std::string side(std::string_view text) { return std::string(text.empty() ? kHead : text); }

}  // namespace

std::string to_string(ReferenceParseError error) {
  switch (error) {
    case ReferenceParseError::Empty:
      return "empty reference string";
  }
  return {};
}

std::expected<CommitReference, ReferenceParseError> parse_commit_reference(std::string_view text) {
  if (text.empty()) return std::unexpected(ReferenceParseError::Empty);
  // "..." is searched first because it contains "..", so "a...b" would otherwise split into "a"
  // and ".b".
  if (size_t at = text.find("..."); at != std::string_view::npos) {
    return MergeBaseRange{side(text.substr(0, at)), side(text.substr(at + 3))};
  }
  if (size_t at = text.find(".."); at != std::string_view::npos) {
    std::string_view right = text.substr(at + 2);
    if (right == "-") return RangeWithWorkingTree{side(text.substr(0, at))};
    return Range{side(text.substr(0, at)), side(right)};
  }
  return Single{std::string(text)};
}

}  // namespace ombrel_cli::commit_reference
