/*
 * Routes the actions command: secret and variable subcommands go to run_key_value with their kind,
 * and any other command is the dispatch-options query, whose client, repository and path failures
 * return as they come.
 */
#include "ombrel/actions_dispatch.h"

#include <nlohmann/json.hpp>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/settings/key_value.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<> run_actions(const ActionsCommand& command) {
  if (const auto* secret = std::get_if<ActionsSecret>(&command)) {
    return run_key_value(secret->command, KeyValueKind::Secrets);
  }
  if (const auto* variable = std::get_if<ActionsVariable>(&command)) {
    return run_key_value(variable->command, KeyValueKind::Variables);
  }
  const auto* options = &std::get<ActionsDispatchOptions>(command);

  // Steps run in order and the first failure is returned; nothing is sent before the client,
  // repository and path are all built.
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  auto parts = api::resolve_repo(options->repo);
  if (!parts) return std::unexpected(parts.error());
  auto repo = api::repo_path(parts->owner, parts->name);
  if (!repo) return std::unexpected(repo.error());
  api::ApiRequest request =
      api::ApiRequest::get(*repo + "/actions/dispatch-options").with_query("ref", options->ref_name);
  return run_request(*client, std::move(request), options->json);
}

}  // namespace ombrel_cli::ombrel
