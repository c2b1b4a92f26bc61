/*
 * Builds the API client from the environment and configuration, returning its error if that fails,
 * then hands a GET of /v1/viewer to the shared request runner.
 */
#include "ombrel/whoami.h"

#include "ombrel/api/client.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<> run_whoami(bool json) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  return run_request(*client, api::ApiRequest::get("/v1/viewer"), json);
}

}  // namespace ombrel_cli::ombrel
