/*
 * Builds the repository context the pr subcommands share. resolve_pr_repo turns the -R value, or
 * what resolve_repo falls back to, into owner, name and an escaped prefix. The path helpers append
 * escaped numeric segments to that prefix. post_body_text joins the reading of the body text to
 * one POST.
 */
#include "ombrel/pr/pr_repo.h"

#include <fmt/format.h>

#include "http/encode.h"
#include "ombrel/api/api_path.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/api/request_input.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<PrRepo> resolve_pr_repo(const std::optional<std::string>& repo) {
  auto parts = api::resolve_repo(repo);
  // An error from either step is passed through unchanged, and no request is made here.
  if (!parts) return std::unexpected(parts.error());
  auto prefix = api::repo_path(parts->owner, parts->name);
  if (!prefix) return std::unexpected(prefix.error());
  return PrRepo{std::move(parts->owner), std::move(parts->name), std::move(*prefix)};
}

// The number is formatted first and then escaped, so each id is exactly one segment; 12 stays
// "12", as in pull_path(*repo, 12, "/status").
std::string id_segment(uint64_t id) { return http::encode_segment(fmt::format("{}", id)); }

std::string pull_path(const PrRepo& repo, uint64_t number, std::string_view rest) {
  return fmt::format("{}/pulls/{}{}", repo.prefix, id_segment(number), rest);
}

std::string issue_comments_path(const PrRepo& repo, uint64_t number) {
  return fmt::format("{}/issues/{}/comments", repo.prefix, id_segment(number));
}

CliResult<> post_body_text(const api::OmbrelApiClient& client, std::string path, const std::optional<std::string>& body,
                           const std::optional<std::string>& body_file, bool json) {
  // The text is read before anything is sent, so a missing file, or both flags given, fails
  // without a request.
  auto text = api::read_body_text(body, body_file);
  if (!text) return std::unexpected(text.error());
  return run_request(client, api::ApiRequest::post(std::move(path), nlohmann::json{{"body", std::move(*text)}}), json);
}

}  // namespace ombrel_cli::ombrel
