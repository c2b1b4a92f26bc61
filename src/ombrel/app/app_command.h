// `omb app`: show something in the desktop app's panel beside the session
// (`open`) and keep the session's list of tracked pull requests (`pr attach`,
// `pr detach`, `pr list`); and the attach that `omb pr create` makes of the
// pull request it created. No platform request is made here.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/browse_app_api_command.h"

namespace ombrel_cli::ombrel::app {

// Runs one `omb app` subcommand: the pull-request texts are read first (the
// first bad one ends the command before the session is looked at), then the
// session, then one request to the app. Prints the app's reply with --json;
// else "Showing {what} in the Ombrel app (now, or when the reader opens this
// session)." for `open`, and for the `pr` subcommands the session's list as
// the app reports it, one label per line, or "No pull requests attached to
// this session.". Every failure is returned before anything is printed.
CliResult<> run(const AppCommand& command);

// After `omb pr create` succeeded with `created` (the platform's answer) in
// OWNER/NAME: when the answer holds the new number ("number", searched
// anywhere in it) and OMBREL_SESSION_ID is set (UTF-8, not empty; sent
// untrimmed) and the app's socket can be named, asks the app to track the
// pull request in that session. A failure of the exchange prints
// "warning: could not attach the pull request to this session: {error}" on
// standard error; nothing here changes the command's result.
void attach_created_pr(std::string_view owner, std::string_view name, const nlohmann::json& created);

}  // namespace ombrel_cli::ombrel::app
