// Whether a branch name that came from the server may be handed to `git`.
#pragma once

#include <string_view>

namespace ombrel_cli::ombrel {

// True when `name` is a valid local branch name by git's rules for
// `git check-ref-format --branch`, and safe as a command-line argument
// that git reads as that branch (so "@", git's HEAD, is refused too):
// not empty, not "HEAD" or "@", no leading "-", no "..", "@{" or "//", no
// control characters, space or any of ~ ^ : ? * [ \, no component that
// begins with "." or ends with ".lock", and no leading or trailing "/" or
// trailing ".".
bool is_valid_branch_name(std::string_view name);

}  // namespace ombrel_cli::ombrel
