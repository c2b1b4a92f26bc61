// The hint given when a reference that the engine cannot resolve is written
// in git's "HEAD" notation: the engine form that names the same commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// Counts above this draw no hint: the suggestion holds one more "-" than the
// count, and a reference such as HEAD~18446744073709551615 would otherwise
// make a text of that many bytes.
inline constexpr std::uint64_t kMaxGitHintCount = 10'000;

// The engine form of `reference` (trimmed of white space, compared with
// case): "HEAD" gives "@-"; "HEAD~" and "HEAD^" give "@--"; "HEAD~N" and
// "HEAD^N" (N decimal digits, optionally after one "+", at most
// kMaxGitHintCount) give "@" and N + 1 dashes. None for anything else.
std::optional<std::string> detect_git_syntax(std::string_view reference);

}  // namespace ombrel_cli
