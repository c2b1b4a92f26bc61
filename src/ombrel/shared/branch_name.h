// Whether a branch name that came from the server may be handed to `git`,
// and the one form in which it reaches git's fetch.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::ombrel {

// True when `name` is a valid local branch name by git's rules for
// `git check-ref-format --branch`, and safe as a command-line argument
// that git reads as that branch (so "@", git's HEAD, is refused too):
// not empty, not "HEAD" or "@", no leading "-" (an option) or "+" (a
// forced refspec), no "..", "@{" or "//", no control characters, space or
// any of ~ ^ : ? * [ \ (refspec and glob characters among them), no
// component that begins with "." or ends with ".lock", and no leading or
// trailing "/" or trailing ".".
bool is_valid_branch_name(std::string_view name);

// Nothing when is_valid_branch_name(name); else CommandError
// "{what} {quoted name} is not a valid branch name" ("pull request head
// branch \"*\" is not a valid branch name"), for a caller that must stop
// before git sees the name.
CliResult<> check_server_branch_name(std::string_view what, std::string_view name);

// "refs/heads/{name}:refs/heads/{name}": the branch of that name on the
// remote into the local branch of that name. Spelled out in full because
// git reads a short refspec side loosely ("heads/main" is refs/heads/main,
// "tags/v1" a tag), so a short one could update another ref than the named
// branch.
std::string branch_refspec(std::string_view name);

}  // namespace ombrel_cli::ombrel
