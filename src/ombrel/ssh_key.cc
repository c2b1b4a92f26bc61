/*
 * Runs the ssh-key subcommands as one request each to /v1/ssh-keys through run_request. The
 * alternative held by the command variant picks listing, adding or deleting, and every branch
 * needs the client first.
 */
#include "ombrel/ssh_key.h"

#include <variant>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {
constexpr const char* kSshKeysPath = "/v1/ssh-keys";
}  // namespace

CliResult<> run_ssh_key(const SshKeyCommand& command) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  if (const auto* list = std::get_if<SshKeyList>(&command)) {
    // Listing uses page-only paging, so a cursor option is never sent.
    return run_request(*client, page_paging_query(api::ApiRequest::get(kSshKeysPath), list->pagination), list->json);
  }
  if (const auto* add = std::get_if<SshKeyAdd>(&command)) {
    return run_request(*client, api::ApiRequest::post(kSshKeysPath, {{"title", add->title}, {"key", add->key}}),
                       add->json);
  }
  // Delete is the one alternative left, so std::get here finds the value held.
  const auto& remove = std::get<SshKeyDelete>(command);
  // The id is checked as a single path segment before it is joined to the path. A refused id ends
  // the command before anything is sent.
  auto segment = api::checked_segment(remove.id);
  if (!segment) return std::unexpected(segment.error());
  api::ApiRequest request;
  request.path = std::string(kSshKeysPath) + "/" + *segment;
  request.method = ApiMethod::Delete;
  return run_request(*client, std::move(request), remove.json);
}

}  // namespace ombrel_cli::ombrel
