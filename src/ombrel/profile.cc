/*
 * Runs `omb profile`: it builds the profile path from the login, then sends one GET (view) or POST
 * (follow) through run_request.
 */
#include "ombrel/profile.h"

#include <variant>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {
namespace {

// checked_segment escapes the login as one path segment or refuses it, and its error is passed on
// unchanged.
CliResult<std::string> profile_path(std::string_view login) {
  auto segment = api::checked_segment(login);
  if (!segment) return std::unexpected(segment.error());
  return "/v1/profiles/" + *segment;
}

}  // namespace

CliResult<> run_profile(const ProfileCommand& command) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  if (const auto* view = std::get_if<ProfileView>(&command)) {
    auto path = profile_path(view->login);
    if (!path) return std::unexpected(path.error());
    return run_request(*client, api::ApiRequest::get(*path), view->json);
  }
  // Any command that is not a ProfileView is read as ProfileFollow. std::get throws
  // std::bad_variant_access if the variant holds another alternative.
  const auto& follow = std::get<ProfileFollow>(command);
  auto path = profile_path(follow.login);
  if (!path) return std::unexpected(path.error());
  return run_request(*client, api::ApiRequest::post(*path + "/follow", {{"following", true}}), follow.json);
}

}  // namespace ombrel_cli::ombrel
