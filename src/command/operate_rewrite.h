// The proposed command made to call omb where the model wrote the other
// platform's client: every command word that is exactly "gh" becomes
// "omb", found by parsing the command as a Bash script, so that "gh" as an
// argument, inside quotes or as part of a longer word stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel_cli::command::operate {

// The byte ranges [begin, end) of the command names of `command` that are
// exactly "gh", in increasing order, never overlapping. Pipelines, lists,
// command substitutions and subshells are looked into. Empty when the
// Bash grammar cannot be used or yields no tree.
std::vector<std::pair<size_t, size_t>> collect_gh_command_ranges(std::string_view command);

// `command` with every range of collect_gh_command_ranges replaced by
// "omb"; every other byte is copied unchanged.
std::string rewrite_gh_commands(std::string_view command);

}  // namespace ombrel_cli::command::operate
