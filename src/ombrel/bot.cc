/*
 * Lists bots: builds a client from environment and config, then GETs /v1/bots and prints the
 * answer through run_request.
 */
#include "ombrel/bot.h"

#include <variant>

#include "ombrel/api/client.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<> run_bot(const BotCommand& command) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  return run_request(*client, api::ApiRequest::get("/v1/bots"), std::get<BotList>(command).json);
}

}  // namespace ombrel_cli::ombrel
