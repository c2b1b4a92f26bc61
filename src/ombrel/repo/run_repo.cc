/*
 * Dispatches each `omb repo` subcommand, held in a variant, to one platform request. list and
 * create need no repository and are sent directly. clone and context are handed on with the
 * client. Every other alternative has its -R value taken by repo_and_json and resolved to a
 * prefix. repository_request then turns the alternative into a method, path and query, and
 * run_request prints the answer.
 */
#include "ombrel/repo/run_repo.h"

#include <variant>

#include <nlohmann/json.hpp>

#include "ombrel/api/client.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/repo/clone.h"
#include "ombrel/repo/repo_context.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;
using nlohmann::json;

// Absent optionals become JSON null, so the request bodies carry every key instead of omitting it.
template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json();
}

// The request of a subcommand that acts on one repository, given its prefix.
ApiRequest repository_request(const RepoCommand& command, const std::string& prefix) {
  if (std::holds_alternative<RepoView>(command)) return ApiRequest::get(prefix);
  if (std::holds_alternative<RepoFork>(command)) return ApiRequest::make(ApiMethod::Post, prefix + "/fork");
  if (const auto* c = std::get_if<RepoBranches>(&command)) {
    // An absent query is sent as an empty string rather than dropped from the request.
    ApiRequest request = page_paging_query(ApiRequest::get(prefix + "/branches"), c->pagination)
                             .with_query("query", c->query.value_or(""));
    // Each exact name adds its own repeated exact_names parameter, in the order given.
    for (const std::string& name : c->exact_names) request = std::move(request).with_query("exact_names", name);
    return request;
  }
  if (std::holds_alternative<RepoActivitySummary>(command)) return ApiRequest::get(prefix + "/activity-summary");
  if (const auto* c = std::get_if<RepoReleaseTagRangeDefault>(&command)) {
    return ApiRequest::get(prefix + "/releases/tag-range-default").with_query("tag_name", c->tag_name.value_or(""));
  }
  if (const auto* c = std::get_if<RepoEdit>(&command)) {
    return ApiRequest::make(ApiMethod::Patch, prefix, repo_edit_body(*c));
  }
  // Any alternative not matched above falls through to DELETE of the prefix.
  return ApiRequest::make(ApiMethod::Delete, prefix);
}

// The -R / REPO value and --json of a subcommand that acts on one repository.
template <class T>
std::pair<const std::optional<std::string>*, bool> repo_and_json(const T& c) {
  // A type without a repo member yields a null pointer and false; run_repo must have returned for
  // such alternatives before it dereferences the pointer.
  if constexpr (requires { c.repo; }) {
    return {&c.repo, c.json};
  } else {
    return {nullptr, false};
  }
}

}  // namespace

json repo_create_body(const RepoCreate& args) {
  // Visibility stays null unless a flag is set; --public is tested first, so it gives private
  // false even when --private is also present.
  json visibility;
  if (args.public_) {
    visibility = false;
  } else if (args.private_) {
    visibility = true;
  }
  // autoInit is true or null, never false.
  return json{{"autoInit", args.auto_init ? json(true) : json()},
              {"defaultBranch", or_null(args.default_branch)},
              {"description", or_null(args.description)},
              {"name", args.name},
              {"owner", or_null(args.owner)},
              {"private", std::move(visibility)}};
}

json repo_edit_body(const RepoEdit& args) {
  return json{{"defaultBranch", or_null(args.default_branch)},
              {"description", or_null(args.description)},
              {"private", or_null(args.private_)}};
}

CliResult<> run_repo(const RepoCommand& command) {
  // The client is built before the subcommand is examined, so a configuration error ends every
  // subcommand, clone and context included.
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  if (const auto* c = std::get_if<RepoList>(&command)) {
    return run_request(*client, paging_query(ApiRequest::get("/v1/repositories"), c->pagination), c->json);
  }
  if (const auto* c = std::get_if<RepoCreate>(&command)) {
    return run_request(*client, ApiRequest::post("/v1/repositories", repo_create_body(*c)), c->json);
  }
  if (const auto* c = std::get_if<RepoClone>(&command)) return run_clone(*client, c->args);
  if (const auto* c = std::get_if<RepoContext>(&command)) return run_repo_context(*client, c->repo, c->json);

  // std::visit instantiates repo_and_json for every alternative, including those already handled
  // above, which is why it accepts types without repo.
  const auto [repo, json_output] = std::visit([](const auto& c) { return repo_and_json(c); }, command);
  // The repository is resolved before the request is built, so a bad -R or a missing origin sends
  // nothing.
  auto resolved = resolve_pr_repo(*repo);
  if (!resolved) return std::unexpected(resolved.error());
  return run_request(*client, repository_request(command, resolved->prefix), json_output);
}

}  // namespace ombrel_cli::ombrel
