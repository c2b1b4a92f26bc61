/*
 * Turns what a user types into the app's pull-request reference object, and classifies git remotes
 * by forge. `parse_pr_ref` tries three forms in turn: a bare number, resolved against `repo` or
 * the origin remote; an http(s) address, checked against GitHub or the configured web URL; and
 * OWNER/NAME#NUMBER. Each form builds its object through `reference`. `remote_forge` and
 * `ssh_forge` decide which forge a remote or host belongs to, using `OmbrelUrls` for the
 * platform's web and API origins, and `pr_label` renders a reference object back into text.
 */
#include "ombrel/app/pr_ref.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/quoted_text.h"
#include "common/ascii_case.h"
#include "common/white_space.h"
#include "http/url.h"
#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "user_config/config.h"

namespace ombrel_cli::ombrel::app {
namespace {

using http::parse_absolute_url;
using http::Url;

// The message quotes the trimmed text as `quoted_text` renders it.
OmbrelCliError not_a_pull_request(std::string_view text) {
  return OmbrelCliError::invalid_arguments(fmt::format(
      "{} is not a pull request; use a number, OWNER/NAME#NUMBER, or a pull request URL", quoted_text(text)));
}

OmbrelCliError not_on_a_known_forge(std::string_view text) {
  return OmbrelCliError::invalid_arguments(fmt::format(
      "{} is not on Ombrel or GitHub; the app tracks pull requests from those two", quoted_text(text)));
}

OmbrelCliError origin_not_on_a_known_forge() {
  return OmbrelCliError::invalid_arguments(
      "this checkout's origin is not on Ombrel or GitHub; pass the pull request's URL or OWNER/NAME#NUMBER");
}

// An unsigned 64-bit decimal number, one leading "+" allowed; nothing else.
std::optional<uint64_t> read_number(std::string_view text) {
  // The digit loop rejects signs, spaces and other characters before parsing. `from_chars` then
  // rejects values above 2^64-1, so "18446744073709551616" gives none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> read_pr_number(std::string_view text) {
  auto number = read_number(text);
  // Zero is never a pull-request number, so "#0" and "0" are refused.
  if (!number || *number == 0) return std::nullopt;
  return number;
}

nlohmann::json reference(Forge forge, std::string owner, std::string name, uint64_t number) {
  return nlohmann::json{{"forge", forge_name(forge)}, {"owner", std::move(owner)}, {"name", std::move(name)},
                        {"number", number}};
}

bool is_github_host(std::string_view host) {
  const std::string lower = common::ascii_lowercase(host);
  return lower == kGithubHost || lower == fmt::format("www.{}", kGithubHost);
}

// GitHub's own web site: its host or the www form, on the scheme's port.
bool is_github_site(const Url& url) { return url.host && is_github_host(*url.host) && !url.port; }

// Two URLs of the same origin: scheme, host and port, for the schemes whose
// origin is that tuple (any other origin is opaque and equals nothing).
bool same_origin(const Url& a, const Url& b) {
  static constexpr std::string_view kTupleSchemes[] = {"http", "https", "ws", "wss", "ftp"};
  bool tuple = false;
  for (std::string_view s : kTupleSchemes) tuple = tuple || a.scheme == s;
  return tuple && a.scheme == b.scheme && a.host && b.host && *a.host == *b.host && a.port == b.port;
}

std::optional<std::string> web_host(const OmbrelUrls& urls) {
  // Lower-cased here so that `ssh_forge` can compare hosts by plain equality.
  auto web = parse_absolute_url(urls.web_url);
  if (!web || !web->host) return std::nullopt;
  return common::ascii_lowercase(*web->host);
}

// The path after its leading "/", split at every "/" (empty segments kept).
std::vector<std::string_view> segments_of(std::string_view path) {
  // The caller must pass a path that starts with "/", because the first byte is dropped unchecked.
  // Example: "/a//b/" gives ["a", "", "b", ""].
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  for (;;) {
    const size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

CliResult<nlohmann::json> bare_number_ref(uint64_t number, const std::optional<std::string>& repo,
                                          const OmbrelUrls& urls, const OriginLookup& origin) {
  // An explicit `repo` wins and always means the platform; the origin remote is only looked up
  // without it.
  if (repo) {
    auto parts = api::repo_parts(*repo);
    if (!parts) return std::unexpected(parts.error());
    return reference(Forge::kOmbrel, std::move(parts->owner), std::move(parts->name), number);
  }
  auto remote = origin();
  if (!remote) return std::unexpected(remote.error());
  // The origin's forge is checked before its parts are split, so a remote on another host fails
  // with the origin message.
  const auto forge = remote_forge(*remote, urls);
  if (!forge) return std::unexpected(origin_not_on_a_known_forge());
  auto parts = api::repo_parts(*remote);
  if (!parts) return std::unexpected(parts.error());
  return reference(*forge, std::move(parts->owner), std::move(parts->name), number);
}

CliResult<nlohmann::json> web_address_ref(std::string_view text, const OmbrelUrls& urls) {
  auto url = parse_absolute_url(text);
  if (!url || !url->path.starts_with('/')) return std::unexpected(not_a_pull_request(text));

  // Starts from GitHub and switches to the platform only when the address is not GitHub's site.
  Forge forge = Forge::kGithub;
  std::vector<std::string_view> prefix;
  std::string web_path;
  if (!is_github_site(*url)) {
    auto web = parse_absolute_url(urls.web_url);
    // A non-GitHub address must share the configured web URL's origin, or it is on neither forge.
    if (!web || !same_origin(*web, *url)) return std::unexpected(not_on_a_known_forge(text));
    forge = Forge::kOmbrel;
    web_path = web->path;
    if (web_path.starts_with('/')) {
      // Empty segments of the web URL's path are dropped, so "/forge/" and "/forge" give the same
      // prefix ["forge"].
      for (std::string_view s : segments_of(web_path)) {
        if (!s.empty()) prefix.push_back(s);
      }
    }
  }

  const std::vector<std::string_view> segments = segments_of(url->path);
  // Needs the prefix plus owner, name, the path word and the number; later segments such as
  // "/files" are allowed and ignored.
  if (segments.size() < prefix.size() + 4) return std::unexpected(not_a_pull_request(text));
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (segments[i] != prefix[i]) return std::unexpected(not_a_pull_request(text));
  }
  const std::string_view owner = segments[prefix.size()];
  const std::string_view name = segments[prefix.size() + 1];
  const std::string_view word = segments[prefix.size() + 2];
  const bool word_fits = forge == Forge::kGithub ? word == "pull" : (word == "pulls" || word == "pull");
  const auto number = read_pr_number(segments[prefix.size() + 3]);
  if (owner.empty() || name.empty() || !word_fits || !number) return std::unexpected(not_a_pull_request(text));
  return reference(forge, std::string(owner), std::string(name), *number);
}

CliResult<nlohmann::json> owner_name_number_ref(std::string_view text) {
  // The last "#" splits off the number and the first "/" splits owner from name. A second "/" in
  // the name is refused, but "#" is allowed: "a/b#c#5" gives owner "a", name "b#c", number 5.
  const size_t hash = text.rfind('#');
  if (hash == std::string_view::npos) return std::unexpected(not_a_pull_request(text));
  const auto number = read_pr_number(text.substr(hash + 1));
  const std::string_view repo = text.substr(0, hash);
  const size_t slash = repo.find('/');
  if (!number || slash == std::string_view::npos) return std::unexpected(not_a_pull_request(text));
  const std::string_view owner = repo.substr(0, slash);
  const std::string_view name = repo.substr(slash + 1);
  if (owner.empty() || name.empty() || name.find('/') != std::string_view::npos) {
    return std::unexpected(not_a_pull_request(text));
  }
  return reference(Forge::kOmbrel, std::string(owner), std::string(name), *number);
}

}  // namespace

// Any value other than kGithub is named "ombrel".
std::string_view forge_name(Forge forge) { return forge == Forge::kGithub ? "github" : "ombrel"; }

OmbrelUrls OmbrelUrls::configured() {
  // Config load failures are absorbed into the defaults, so this never fails.
  const user_config::OmbrelConfig config = user_config::load_config_or_default();
  return OmbrelUrls{api::web_url_from(config), api::api_endpoint_from(config)};
}

CliResult<nlohmann::json> parse_pr_ref(std::string_view text, const std::optional<std::string>& repo,
                                       const OmbrelUrls& urls, const OriginLookup& origin) {
  // The trimmed text is also what the error messages quote.
  const std::string_view trimmed = common::trim(text);

  std::string_view digits = trimmed;
  while (digits.starts_with('#')) digits.remove_prefix(1);
  if (const auto number = read_pr_number(digits)) return bare_number_ref(*number, repo, urls, origin);

  // Only http(s) addresses take the URL path; any other scheme falls through to the owner form and
  // fails there as "not a pull request".
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return web_address_ref(trimmed, urls);
  return owner_name_number_ref(trimmed);
}

std::optional<Forge> remote_forge(std::string_view remote, const OmbrelUrls& urls) {
  // "://" separates URL remotes from the scp-like short form handled below.
  if (remote.find("://") != std::string_view::npos) {
    auto url = parse_absolute_url(remote);
    if (!url) return std::nullopt;
    if (url->scheme == "ssh" || url->scheme == "git" || url->scheme == "git+ssh" || url->scheme == "ssh+git") {
      if (!url->host) return std::nullopt;
      // SSH-style URLs are judged by host alone; their port and path play no part.
      return ssh_forge(*url->host, web_host(urls));
    }
    // For http(s), the order of checks is GitHub's site, then the platform web origin, then the
    // API origin restricted to paths under "/git/".
    if (url->scheme != "https" && url->scheme != "http") return std::nullopt;
    if (is_github_site(*url)) return Forge::kGithub;
    if (auto web = parse_absolute_url(urls.web_url); web && same_origin(*web, *url)) return Forge::kOmbrel;
    if (auto api_base = parse_absolute_url(urls.api_base_url);
        api_base && same_origin(*api_base, *url) && url->path.starts_with("/git/")) {
      return Forge::kOmbrel;
    }
    return std::nullopt;
  }

  // The short SSH form: [user@]host:path.
  const size_t colon = remote.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = remote.substr(0, colon);
  // A "/" before the colon marks a local path such as "./a:b", not a host.
  if (host.find('/') != std::string_view::npos) return std::nullopt;
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return ssh_forge(host, web_host(urls));
}

std::optional<Forge> ssh_forge(std::string_view host, const std::optional<std::string>& web_host) {
  const std::string lower = common::ascii_lowercase(host);
  if (is_github_host(lower)) return Forge::kGithub;
  // `web_host` is already lower case from `web_host()`, so plain equality suffices.
  if (web_host && *web_host == lower) return Forge::kOmbrel;
  return std::nullopt;
}

std::string pr_label(const nlohmann::json& ref) {
  // Returns null when `ref` is not an object or lacks `key`, so every later lookup is safe on any
  // JSON value.
  auto member = [&ref](const char* key) -> const nlohmann::json* {
    if (!ref.is_object()) return nullptr;
    const auto it = ref.find(key);
    return it == ref.end() ? nullptr : &*it;
  };
  auto text_or_unknown = [&member](const char* key) {
    const nlohmann::json* value = member(key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string("?");
  };
  uint64_t number = 0;
  if (const nlohmann::json* value = member("number"); value != nullptr && value->is_number_integer()) {
    // Negative integers stay 0, and so do non-integers such as 3.0.
    if (value->is_number_unsigned() || value->get<int64_t>() >= 0) number = value->get<uint64_t>();
  }
  const nlohmann::json* forge = member("forge");
  // Only the exact string "github" gives the URL form; a missing or other forge uses
  // OWNER/NAME#NUMBER.
  const bool github = forge != nullptr && forge->is_string() &&
                      forge->get_ref<const std::string&>() == forge_name(Forge::kGithub);
  const std::string owner = text_or_unknown("owner");
  const std::string name = text_or_unknown("name");
  if (github) return fmt::format("https://{}/{}/{}/pull/{}", kGithubHost, owner, name, number);
  // Example: {"forge":"ombrel","name":"tools","number":12} without "owner" gives "?/tools#12".
  return fmt::format("{}/{}#{}", owner, name, number);
}

}  // namespace ombrel_cli::ombrel::app
