/*
 * Runs `omb actions`, serving only the dispatch-options subcommand. It builds the client, resolves
 * the repository, and sends GET {repo}/actions/dispatch-options with the ref as a query parameter.
 */
#include "ombrel/mod/actions_dispatch.h"

#include <nlohmann/json.hpp>

#include "config/cli/cli.h"
#include "dispatcher.h"
#include "ombrel/api/client.h"
#include "ombrel/api/encode.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/mod/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<> run_actions(const ActionsCommand& command) {
  const auto* options = std::get_if<ActionsDispatchOptions>(&command);
  // Other subcommands return not_built_yet before any client is built.
  if (!options) return std::unexpected(not_built_yet(Commands(commands::Actions{command})));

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
