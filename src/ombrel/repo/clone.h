// `omb clone` and `omb repo clone`: a platform repository copied with the
// system `git`, in the foreground with the terminal's streams. Under a bot
// token git gets the token through a one-shot credential helper that reads
// it from its own environment, so the token is in no argument and no output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/shared_args.h"
#include "ombrel/api/client.h"

namespace ombrel_cli::ombrel {

// What git clones and what is shown of it.
struct RepositoryCloneTarget {
  std::string clone_url;
  std::string display_url;                // printed as "cloneUrl"
  std::optional<std::string> bot_token;   // only with the URL built from the API base URL
  bool operator==(const RepositoryCloneTarget&) const = default;
};

// The target from the repository answer, first rule that applies:
//   1. an HTTP URL (cloneUrl, cloneURL, httpUrl, httpURL), also under a bot
//      token;
//   2. under a token from OMBREL_BOT_TOKEN that is not blank:
//      "{API base URL without trailing /}/git/{owner}/{name}.git", escaped,
//      with the trimmed token;
//   3. an SSH URL with a token (sshTokenUrl, sshTokenURL), shown as the SSH
//      URL when there is one, else redacted;
//   4. an SSH URL (sshCloneUrl, sshUrl, sshURL).
// None when no rule applies.
std::optional<RepositoryCloneTarget> repository_clone_target(const nlohmann::json& answer,
                                                             const api::OmbrelApiClient& client,
                                                             std::string_view owner, std::string_view name);

// The user information of a URL replaced by "redacted":
// "https://x:t@host/p" -> "https://redacted@host/p", "t@host:p" -> "redacted@host:p";
// a text without "@" unchanged.
std::string redacted_url(std::string_view url);

// An scp-style git address of the platform: "[user@]ombrel.dev:OWNER/NAME"
// (no "://", the host compared ignoring ASCII case, at least two path pieces).
bool is_ombrel_scp_style_clone_url(std::string_view text);

// A clone URL from a server's answer that git must not be given: one that
// begins with "-" or uses the ext::, fd:: or file: transports.
bool is_unsafe_clone_url(std::string_view url);

// Runs `git [-c credential.helper= -c credential.helper=!…] clone
// [--depth N] -- URL [DIRECTORY]` and prints {"cloneUrl", "ok": true}.
// Errors: repo_parts' InvalidArguments; the repository request's error;
// CommandError "repository response did not include a clone URL" and
// "repository response has an unsafe clone URL: {redacted}" (git does not
// run); IoError when git cannot be started; CommandError "git clone failed".
CliResult<> run_clone(const api::OmbrelApiClient& client, const CloneArgs& args);

}  // namespace ombrel_cli::ombrel
