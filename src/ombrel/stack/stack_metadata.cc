// `stack track`, `stack sync` and `stack log`: the commands that only read or
// write stack metadata on the server.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/pr/pr_repo.h"
#include "ombrel/pr/pull_lookups.h"
#include "ombrel/shared/run_request.h"
#include "ombrel/stack/stack_steps.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;
using nlohmann::json;

// The request prefix of the repository, and the number of the pull request
// acted on (--pull, else the current branch's).
struct PullTarget {
  std::string prefix;
  uint64_t number = 0;
};

CliResult<PullTarget> pull_target(const api::OmbrelApiClient& client, const std::optional<std::string>& repo,
                                  std::optional<uint64_t> pull) {
  auto parts = resolve_pr_repo(repo);
  if (!parts) return std::unexpected(parts.error());
  auto number = resolve_stack_pull(pull, client, parts->owner, parts->name);
  if (!number) return std::unexpected(number.error());
  return PullTarget{std::move(parts->prefix), *number};
}

// {"parentNumber": P} or {"parentNumber": null}.
json parent_link(std::optional<uint64_t> parent) { return json{{"parentNumber", parent ? json(*parent) : json()}}; }

}  // namespace

CliResult<> run_stack_track(const api::OmbrelApiClient& client, const StackTrack& args) {
  if (!args.parent && !args.clear) {
    return std::unexpected(OmbrelCliError::invalid_arguments("stack track requires --parent <number> or --clear"));
  }
  auto target = pull_target(client, args.repo, args.pull);
  if (!target) return std::unexpected(target.error());
  return run_request(client,
                     ApiRequest::make(ApiMethod::Put, fmt::format("{}/pulls/{}/stack-parent", target->prefix, target->number),
                                      parent_link(args.parent)),
                     args.json);
}

CliResult<> run_stack_sync(const api::OmbrelApiClient& client, const StackSync& args) {
  auto target = pull_target(client, args.repo, args.pull);
  if (!target) return std::unexpected(target.error());
  return run_request(client,
                     ApiRequest::post(fmt::format("{}/pulls/{}/stack-sync-children", target->prefix, target->number),
                                      parent_link(args.parent)),
                     args.json);
}

CliResult<> run_stack_log(const api::OmbrelApiClient& client, const StackLog& args) {
  auto parts = resolve_pr_repo(args.repo);
  if (!parts) return std::unexpected(parts.error());
  return run_request(client, ApiRequest::get(parts->prefix + "/pulls/stack-events"), args.json);
}

}  // namespace ombrel_cli::ombrel
