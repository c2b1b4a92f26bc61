/*
 * Clones a platform repository with the system git. run_clone takes an scp-style platform address
 * as is. Otherwise it fetches the repository record, picks a target with repository_clone_target,
 * and refuses URLs that is_unsafe_clone_url flags. It then builds git's argv and runs git in the
 * foreground. Under a bot token, the token reaches git only through a child environment variable
 * read by a credential helper set with -c. redacted_url hides user information whenever a URL that
 * carries a token must be shown.
 */
#include "ombrel/repo/clone.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_info.h"
#include "common/ascii_case.h"
#include "common/process.h"
#include "common/white_space.h"
#include "http/encode.h"
#include "ombrel/api/api_path.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Key lists handed to find_string_key, tried in the order written.
constexpr std::string_view kHttpUrlKeys[] = {"cloneUrl", "cloneURL", "httpUrl", "httpURL"};
constexpr std::string_view kSshUrlKeys[] = {"sshCloneUrl", "sshUrl", "sshURL"};
constexpr std::string_view kSshTokenUrlKeys[] = {"sshTokenUrl", "sshTokenURL"};

// The variable the credential helper reads the token from.
constexpr const char* kTokenVariable = "OMBREL_GIT_BOT_TOKEN";
// Empties git's list of credential helpers, then installs one that answers
// with the token of the child's environment.
constexpr const char* kNoHelpers = "credential.helper=";
// The leading "!" makes git run the rest as a shell command. The shell expands
// $OMBREL_GIT_BOT_TOKEN when the helper runs, so the name must stay equal to kTokenVariable.
constexpr const char* kTokenHelper =
    "credential.helper=!f() { echo username=x-access-token; echo password=$OMBREL_GIT_BOT_TOKEN; }; f";

// The host of the platform's built-in web address: "ombrel.dev".
constexpr std::string_view platform_domain() {
  std::string_view url = kDefaultWebUrl;
  url.remove_prefix(url.find("://") + 3);
  return url.substr(0, url.find('/'));
}

// Strips outer slashes, then counts non-empty pieces split on "/". "/acme/widgets/" gives 2, and
// "widgets" gives 1. The <= lets the last piece count; start then becomes size+1 and the loop
// ends.
bool has_two_path_pieces(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  size_t pieces = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) ++pieces;
    start = slash + 1;
  }
  return pieces >= 2;
}

// The -c options come before "clone" because they are options of git itself. The empty helper
// clears any configured helpers, so only the token helper answers. "--" makes git read the URL and
// directory as operands, never as options.
std::vector<std::string> clone_arguments(const RepositoryCloneTarget& target, const CloneArgs& args) {
  std::vector<std::string> argv{"git"};
  if (target.bot_token) argv.insert(argv.end(), {"-c", kNoHelpers, "-c", kTokenHelper});
  argv.emplace_back("clone");
  if (args.depth) argv.insert(argv.end(), {"--depth", fmt::format("{}", *args.depth)});
  argv.emplace_back("--");
  argv.push_back(target.clone_url);
  if (args.directory) argv.push_back(*args.directory);
  return argv;
}

}  // namespace

std::optional<RepositoryCloneTarget> repository_clone_target(const json& answer, const api::OmbrelApiClient& client,
                                                             std::string_view owner, std::string_view name) {
  // An HTTP URL from the answer is used without a token, even when the client holds a bot token.
  if (auto http = find_string_key(answer, kHttpUrlKeys)) return RepositoryCloneTarget{*http, *http, std::nullopt};
  const auto& token = client.token();
  // Only a token whose source is the bot environment builds a URL. One that is blank after
  // trimming falls through to the SSH rules.
  if (client.token_source() == api::kTokenFromBotEnv && token && !common::trim(*token).empty()) {
    std::string_view base = client.api_endpoint();
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url =
        fmt::format("{}/git/{}/{}.git", base, http::encode_segment(owner), http::encode_segment(name));
    return RepositoryCloneTarget{url, url, std::string(common::trim(*token))};
  }
  const auto ssh = find_string_key(answer, kSshUrlKeys);
  // The URL carrying the token is cloned, but the plain SSH URL is shown, or the redacted token
  // URL when no plain one exists.
  if (auto with_token = find_string_key(answer, kSshTokenUrlKeys)) {
    std::string shown = ssh ? *ssh : redacted_url(*with_token);
    return RepositoryCloneTarget{std::move(*with_token), std::move(shown), std::nullopt};
  }
  if (ssh) return RepositoryCloneTarget{*ssh, *ssh, std::nullopt};
  return std::nullopt;
}

std::string redacted_url(std::string_view url) {
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const size_t rest = scheme + 3;
    if (const size_t at = url.find('@', rest); at != std::string_view::npos) {
      return fmt::format("{}redacted@{}", url.substr(0, rest), url.substr(at + 1));
    }
  }
  if (const size_t at = url.find('@'); at != std::string_view::npos) {
    return fmt::format("redacted@{}", url.substr(at + 1));
  }
  return std::string(url);
}

bool is_ombrel_scp_style_clone_url(std::string_view text) {
  text = common::trim(text);
  if (text.find("://") != std::string_view::npos) return false;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return common::equals_ignoring_ascii_case(host, platform_domain()) && has_two_path_pieces(text.substr(colon + 1));
}

bool is_unsafe_clone_url(std::string_view url) {
  // The checks are prefix-only, and case-insensitive for the transports. A plain local path such
  // as "/srv/git/a.git" is not matched.
  return url.starts_with('-') || common::starts_with_ignoring_ascii_case(url, "ext::") ||
         common::starts_with_ignoring_ascii_case(url, "fd::") || common::starts_with_ignoring_ascii_case(url, "file:");
}

CliResult<> run_clone(const api::OmbrelApiClient& client, const CloneArgs& args) {
  RepositoryCloneTarget target;
  // An scp-style platform address is cloned with no API request and no token.
  if (is_ombrel_scp_style_clone_url(args.repo)) {
    const std::string url(common::trim(args.repo));
    target = RepositoryCloneTarget{url, url, std::nullopt};
  } else {
    auto parts = api::repo_parts(args.repo);
    if (!parts) return std::unexpected(parts.error());
    auto prefix = api::repo_path(parts->owner, parts->name);
    if (!prefix) return std::unexpected(prefix.error());
    auto answer = client.request_json(api::ApiRequest::get(*prefix));
    if (!answer) return std::unexpected(answer.error());
    auto found = repository_clone_target(*answer, client, parts->owner, parts->name);
    if (!found) return std::unexpected(OmbrelCliError::command("repository response did not include a clone URL"));
    // The check is skipped for a bot-token target, whose URL is built from the client's own
    // endpoint rather than taken from the answer.
    if (!found->bot_token && is_unsafe_clone_url(found->clone_url)) {
      return std::unexpected(OmbrelCliError::command(
          fmt::format("repository response has an unsafe clone URL: {}", redacted_url(found->clone_url))));
    }
    target = std::move(*found);
  }

  common::ProcessSpec spec;
  spec.argv = clone_arguments(target, args);
  // GIT_TERMINAL_PROMPT=0 stops git from asking at the terminal when the helper's credentials are
  // refused.
  if (target.bot_token) spec.env_set = {{kTokenVariable, *target.bot_token}, {"GIT_TERMINAL_PROMPT", "0"}};
  auto status = common::run_foreground(spec);
  if (!status) return std::unexpected(OmbrelCliError::io(std::move(status.error())));
  if (!status->success()) return std::unexpected(OmbrelCliError::command("git clone failed"));
  // The display URL is printed, never the clone URL, which may carry a token.
  return emit(json{{"cloneUrl", target.display_url}, {"ok", true}}, args.json);
}

}  // namespace ombrel_cli::ombrel
