/*
 * Runs `omb org`. Secret and variable subcommands go straight to run_org_key_value with their
 * kind, before any client is built here. Every other subcommand builds the client and sends one
 * GET: the organisation list, one organisation, or its members. Paths go through org_path, whose
 * refusal stops the command before sending.
 */
#include "ombrel/org.h"

#include <variant>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/settings/key_value.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

using api::ApiRequest;

CliResult<> run_org(const OrgCommand& command) {
  // Secrets and variables build their own client.
  if (const auto* secret = std::get_if<OrgSecret>(&command)) {
    return run_org_key_value(secret->org, secret->command, KeyValueKind::Secrets);
  }
  if (const auto* variable = std::get_if<OrgVariable>(&command)) {
    return run_org_key_value(variable->org, variable->command, KeyValueKind::Variables);
  }
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  if (const auto* list = std::get_if<OrgList>(&command)) {
    return run_request(*client, ApiRequest::get("/v1/organizations"), list->json);
  }
  if (const auto* view = std::get_if<OrgView>(&command)) {
    auto path = api::org_path(view->org);
    if (!path) return std::unexpected(path.error());
    return run_request(*client, ApiRequest::get(*path), view->json);
  }
  // Reached only after the four alternatives above; std::get expects OrgMembers here.
  const auto& members = std::get<OrgMembers>(command);
  auto path = api::org_path(members.org);
  if (!path) return std::unexpected(path.error());
  // Members use page-number paging, unlike the paging_query used for issues.
  return run_request(*client, page_paging_query(ApiRequest::get(*path + "/members"), members.pagination),
                     members.json);
}

}  // namespace ombrel_cli::ombrel
