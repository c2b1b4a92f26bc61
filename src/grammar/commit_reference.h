// One revision reference as typed on the command line of `explain` and
// `diff`: a single reference, a two-dot or three-dot range, or a range that
// runs on into the working tree ("main..-").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace ombrel_cli::commit_reference {

// A commit or ref name, a pull-request number or URL, or "-".
struct Single {
  std::string reference;
  friend bool operator==(const Single&, const Single&) = default;
};
// from..to
struct Range {
  std::string from;
  std::string to;
  friend bool operator==(const Range&, const Range&) = default;
};
// from...to: the changes on `to` since its merge base with `from`.
struct MergeBaseRange {
  std::string from;
  std::string to;
  friend bool operator==(const MergeBaseRange&, const MergeBaseRange&) = default;
};
// from..-: the committed changes from `from`, then the working tree's.
struct RangeWithWorkingTree {
  std::string from;
  friend bool operator==(const RangeWithWorkingTree&, const RangeWithWorkingTree&) = default;
};

using CommitReference = std::variant<Single, Range, MergeBaseRange, RangeWithWorkingTree>;

// The only way a reference text can be refused.
enum class ReferenceParseError {
  Empty,
};

// "empty reference string".
std::string to_string(ReferenceParseError error);

// Parses the text exactly as typed (no trimming, no lookup): the first
// "..." makes a MergeBaseRange; else the first ".." makes a Range, or a
// RangeWithWorkingTree when the right side is exactly "-"; an empty side
// is kept as the empty text, to be filled with the repository's current
// commit once the repository is known (resolve_cli_references); any other
// text is a Single. Fails only on "".
std::expected<CommitReference, ReferenceParseError> parse_commit_reference(std::string_view text);

}  // namespace ombrel_cli::commit_reference
