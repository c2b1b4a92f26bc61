#include "ombrel/org.h"

#include <variant>

#include "config/cli/cli.h"
#include "dispatcher.h"
#include "ombrel/api/client.h"
#include "ombrel/api/encode.h"
#include "ombrel/mod/json_lookup.h"
#include "ombrel/mod/run_request.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;

CliResult<std::string> org_path(std::string_view org) {
  auto segment = api::checked_segment(org);
  if (!segment) return std::unexpected(segment.error());
  return "/v1/orgs/" + *segment;
}

// Organisation secrets and variables: the settings handlers that take them
// over are not in this build yet.
CliResult<> hand_off_key_value(const OrgCommand& command) {
  return std::unexpected(not_built_yet(Commands(commands::Org{command})));
}

}  // namespace

CliResult<> run_org(const OrgCommand& command) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  if (const auto* list = std::get_if<OrgList>(&command)) {
    return run_request(*client, ApiRequest::get("/v1/organizations"), list->json);
  }
  if (const auto* view = std::get_if<OrgView>(&command)) {
    auto path = org_path(view->org);
    if (!path) return std::unexpected(path.error());
    return run_request(*client, ApiRequest::get(*path), view->json);
  }
  if (const auto* members = std::get_if<OrgMembers>(&command)) {
    auto path = org_path(members->org);
    if (!path) return std::unexpected(path.error());
    return run_request(*client, page_paging_query(ApiRequest::get(*path + "/members"), members->pagination),
                       members->json);
  }
  return hand_off_key_value(command);
}

}  // namespace ombrel_cli::ombrel
