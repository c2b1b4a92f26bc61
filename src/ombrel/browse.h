// `omb browse` (also `b`, `link`): the platform's web address of a
// repository, a pull request or an issue, printed and opened in the browser.
// No platform request is made.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "grammar/platform/browse_app_api_command.h"
#include "ombrel/api/repo_lookup.h"

namespace ombrel_cli::ombrel {

// The program that hands an address to the user's web browser.
inline constexpr const char* kBrowserOpener = "xdg-open";

// The address: `web_url` without its trailing "/"s, then "/OWNER/NAME",
// "/OWNER/NAME/pulls/N" or "/OWNER/NAME/issues/N" (owner and name escaped
// as path segments).
std::string browse_address(std::string_view web_url, const BrowseCommand& command, const api::RepoParts& repo);

// Builds the client (for its web URL), resolves the repository (-R, else the
// origin remote), then prints {"url": ...} with --json and stops; else
// prints the address and, unless --no-open, opens it: the opener runs with
// its standard streams on /dev/null and is waited for. Its failure, after
// the address line, is CommandError "failed to open browser for {address}:
// {cause}".
CliResult<> run_browse(const BrowseCommand& command);

// Opens `address` with kBrowserOpener; the error text says why it could not.
CliResult<> open_in_browser(const std::string& address);

}  // namespace ombrel_cli::ombrel
