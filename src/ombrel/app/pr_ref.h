// Pull-request references as the desktop app knows them, made from what a
// user types: a number, OWNER/NAME#NUMBER, or the web address of a pull
// request on the Ombrel platform or on GitHub.
//
//   parse_pr_ref("north/tools#12", ...)
//     -> {"forge": "ombrel", "name": "tools", "number": 12, "owner": "north"}
//   parse_pr_ref("https://github.com/octo/kit/pull/7/files", ...)
//     -> {"forge": "github", "name": "kit", "number": 7, "owner": "octo"}
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel::app {

// The two forges whose pull requests the app tracks.
enum class Forge { kOmbrel, kGithub };

// "ombrel" or "github", the reference's "forge" member.
std::string_view forge_name(Forge forge);

// GitHub's public web host; "www." before it names the same site.
inline constexpr std::string_view kGithubHost = "github.com";

// The platform's configured web URL and API base URL, by which platform
// addresses and remotes are recognised.
struct OmbrelUrls {
  std::string web_url;
  std::string api_base_url;

  // Both from the environment and config.json, as the platform client takes
  // them (an unreadable config.json counts as the defaults). Never fails.
  static OmbrelUrls configured();
};

// Gives the URL of the checkout's `origin` remote, or the lookup's error.
using OriginLookup = std::function<CliResult<std::string>()>;

// The reference object {"forge", "name", "number", "owner"} for `text`
// (white space around it ignored). A bare positive number (leading "#"s and
// one "+" allowed) belongs to `repo` (forge "ombrel") when given, else to the
// origin remote, whose forge decides; OWNER/NAME#NUMBER is a platform pull
// request (the last "#" splits off the number); an http(s) address must be a
// pull request on GitHub (".../OWNER/NAME/pull/N") or under the configured
// web URL (".../OWNER/NAME/pulls/N" or "/pull/N", after the web URL's own
// path). Fails with InvalidArguments:
//   "{quoted} is not a pull request; use a number, OWNER/NAME#NUMBER, or a pull request URL"
//   "{quoted} is not on Ombrel or GitHub; the app tracks pull requests from those two"
//   "this checkout's origin is not on Ombrel or GitHub; pass the pull request's URL or OWNER/NAME#NUMBER"
// ({quoted} is the trimmed text as quoted_text shows it), or with the error
// of repo_parts or of `origin`, unchanged.
CliResult<nlohmann::json> parse_pr_ref(std::string_view text, const std::optional<std::string>& repo,
                                       const OmbrelUrls& urls, const OriginLookup& origin);

// The forge of a git remote URL: for ssh, git, git+ssh and ssh+git URLs and
// the short "[user@]host:path" form, by its host (ssh_forge); for http(s)
// URLs GitHub's host (without an explicit port), else the web URL's origin,
// else the API base URL's origin with a path under "/git/". None otherwise.
std::optional<Forge> remote_forge(std::string_view remote, const OmbrelUrls& urls);

// The forge of an SSH host, compared in ASCII lower case: GitHub's host or
// its www form, else the platform when it equals `web_host` (the configured
// web URL's host, lower case).
std::optional<Forge> ssh_forge(std::string_view host, const std::optional<std::string>& web_host);

// The label of a reference: "OWNER/NAME#NUMBER" for the platform, GitHub's
// address "https://github.com/OWNER/NAME/pull/NUMBER" for "github". A member
// that is missing or of another kind shows as "?" (owner, name) or 0
// (number); any value is accepted.
std::string pr_label(const nlohmann::json& ref);

}  // namespace ombrel_cli::ombrel::app
