// The platform dispatcher: every platform command and `about`.
#pragma once

#include <concepts>

#include "error.h"
#include "grammar/cli.h"

namespace ombrel_cli::ombrel {

// The alternatives of Commands this dispatcher runs: the eighteen platform
// groups (`auth` to `api`) and `about`. The process dispatcher hands it
// these and no other; each has its arm in dispatch.cc, which does not
// compile without it.
template <class C>
concept PlatformCommand =
    (std::same_as<C, commands::Auth> || std::same_as<C, commands::Whoami> || std::same_as<C, commands::Status> ||
     std::same_as<C, commands::Clone> || std::same_as<C, commands::Repo> || std::same_as<C, commands::Pr> ||
     std::same_as<C, commands::Issue> || std::same_as<C, commands::Stack> || std::same_as<C, commands::Org> ||
     std::same_as<C, commands::Profile> || std::same_as<C, commands::SshKey> || std::same_as<C, commands::Ci> ||
     std::same_as<C, commands::Actions> || std::same_as<C, commands::Automation> || std::same_as<C, commands::Bot> ||
     std::same_as<C, commands::Browse> || std::same_as<C, commands::App> || std::same_as<C, commands::Api> ||
     std::same_as<C, commands::About>);

// Runs a platform command (`auth` to `api`) or `about`; the caller hands it
// no other command. Returns the handler's failure unchanged.
CliResult<> run(const Commands& command);

}  // namespace ombrel_cli::ombrel
