/*
 * Builds the platform client, then hands it and the parsed arguments to the runner in
 * stack_steps.h that matches the StackCommand alternative.
 */
#include "ombrel/stack/run_stack.h"

#include <variant>

#include "ombrel/api/client.h"
#include "ombrel/stack/stack_steps.h"

namespace ombrel_cli::ombrel {

CliResult<> run_stack(const StackCommand& command) {
  // The client is built before dispatch, so a configuration failure ends every subcommand,
  // including create, which never uses it.
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  if (const auto* c = std::get_if<StackCreate>(&command)) return run_stack_create(*c);
  if (const auto* c = std::get_if<StackTrack>(&command)) return run_stack_track(*client, *c);
  if (const auto* c = std::get_if<StackLog>(&command)) return run_stack_log(*client, *c);
  if (const auto* c = std::get_if<StackNext>(&command)) {
    // next and prev share one runner and differ only in the direction passed.
    return run_stack_checkout_relative(*client, c->repo, c->json, StackDirection::Next);
  }
  if (const auto* c = std::get_if<StackPrev>(&command)) {
    return run_stack_checkout_relative(*client, c->repo, c->json, StackDirection::Previous);
  }
  if (const auto* c = std::get_if<StackRestack>(&command)) return run_stack_restack(*client, *c);
  if (const auto* c = std::get_if<StackSync>(&command)) return run_stack_sync(*client, *c);
  // Reached only when no get_if above matched; std::get throws std::bad_variant_access if the
  // variant holds anything but StackSubmit.
  return run_stack_submit(*client, std::get<StackSubmit>(command));
}

}  // namespace ombrel_cli::ombrel
