/*
 * Carries out the four `omb auth` subcommands, which run_auth picks by the command variant's
 * alternative. login takes the key from --api-key/OMBREL_API_KEY in --json mode or from a hidden
 * prompt, then normalizes it. It checks the key with GET /v1/viewer through a probe client built
 * from the resolved endpoints, and saves config only after that. logout takes the login out of
 * config.json through forget_login, rewriting or deleting the file. status and token build a
 * client from environment and config and report its credential.
 */
#include "ombrel/auth.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/terminal_echo.h"
#include "ombrel/api/client.h"
#include "ombrel/cli_key.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/server_text.h"
#include "output/json_output.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;
using api::OmbrelApiClient;

// Shared by login's key check and status's account lookup.
constexpr const char* kViewerPath = "/v1/viewer";

// An absent token source is written as JSON null, so the key is always present in the output.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The prompt with the typed key hidden on a terminal. The user's Enter is
// not echoed either, so the line ends here.
CliResult<std::optional<std::string>> prompt_hidden(bool key_given) {
  EchoSuppressed hidden(STDIN_FILENO);
  auto entered = prompt_cli_key(key_given);
  // The newline is written only when echo suppression took effect, since only then did the user's
  // Enter go unshown.
  if (hidden.active()) {
    auto ended = write_stdout("\n");
    // A prompt error wins over a failed newline write; the write failure counts only when a key
    // was read.
    if (entered && !ended) return std::unexpected(ended.error());
  }
  return entered;
}

CliResult<> login(const AuthLogin& args) {
  std::optional<std::string> key;
  if (args.json) {
    // --json never prompts, so the key must come from the flag or the environment.
    if (!args.api_key) {
      return std::unexpected(
          OmbrelCliError::invalid_arguments("missing --api-key or OMBREL_API_KEY for auth login --json"));
    }
    key = args.api_key;
  } else {
    auto entered = prompt_hidden(args.api_key.has_value());
    if (!entered) return std::unexpected(entered.error());
    // A key typed at the prompt wins; an empty answer (nullopt) falls back to the given key.
    key = *entered ? std::move(*entered) : args.api_key;
    if (!key) return std::unexpected(OmbrelCliError::invalid_arguments("missing CLI Key"));
  }
  auto normalized = normalize_cli_key(*key);
  if (!normalized) return std::unexpected(normalized.error());

  user_config::OmbrelConfig config = OmbrelApiClient::resolved_login_config(args.api_endpoint, args.web_url);
  // The probe client carries the new key while config still holds the old settings, so a failed
  // check leaves the saved login untouched.
  auto probe = OmbrelApiClient::login_probe_client(config, *normalized);
  if (!probe) return std::unexpected(probe.error());
  auto viewer = probe->request_json(ApiRequest::get(kViewerPath));
  if (!viewer) {
    return std::unexpected(OmbrelCliError::command(
        fmt::format("CLI Key validation failed using {}: {}", kViewerPath, viewer.error().message())));
  }
  // The account is sanitized before it can be printed in either output form.
  const nlohmann::json account = sanitize_sensitive_json(std::move(*viewer));

  // The key joins the resolved endpoints in config; forget_login later clears all three together.
  config.api_key = std::move(*normalized);
  // A save failure returns before anything is printed.
  if (auto saved = cli_result(user_config::save_config(config)); !saved) return saved;

  if (args.json) return print_json(account);
  return print_text_line(welcome_line(account));
}

CliResult<> logout(bool json) {
  auto path = cli_result(user_config::config_path());
  if (!path) return std::unexpected(path.error());

  bool removed = false;
  std::error_code status_error;
  // The error_code overload does not throw; a failed status check reads as no file, and removed
  // stays false.
  if (std::filesystem::exists(*path, status_error)) {
    auto loaded = user_config::load_config_from(*path);
    if (!loaded) {
      // A file that cannot be read may still hold a key; it goes whole.
      auto deleted = cli_result(user_config::remove_config());
      if (!deleted) return std::unexpected(deleted.error());
      // Reports whatever remove_config says about whether a file was there to delete.
      removed = *deleted;
    } else if (forget_login(*loaded)) {
      // A record equal to a default-constructed config has nothing left worth keeping, so the file
      // is deleted instead of saved empty.
      if (*loaded == user_config::OmbrelConfig{}) {
        auto deleted = cli_result(user_config::remove_config());
        if (!deleted) return std::unexpected(deleted.error());
      } else if (auto saved = cli_result(user_config::save_config(*loaded)); !saved) {
        return saved;
      }
      removed = true;
    }
  }
  return emit(nlohmann::json{{"ok", true}, {"removed", removed}}, json);
}

CliResult<> status(bool json) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  nlohmann::json viewer = nullptr;
  bool admin = false;
  // The server is asked only when there is a token; an error answer is dropped and viewer stays
  // null.
  if (client->token()) {
    // A revoked or unreachable credential still gets its status report.
    if (auto answer = client->request_json(ApiRequest::get(kViewerPath))) {
      // Any of these key spellings may carry the flag; none found gives false.
      admin = find_bool_key(*answer, {"admin", "isAdmin", "siteAdmin"}).value_or(false);
      viewer = std::move(*answer);
    }
  }
  return emit(nlohmann::json{{"admin", admin},
                             {"apiEndpoint", client->api_endpoint()},
                             {"authenticated", client->token().has_value()},
                             {"source", text_or_null(client->token_source())},
                             {"viewer", std::move(viewer)},
                             {"webUrl", client->web_url()}},
              json);
}

CliResult<> token(const AuthToken& args) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  nlohmann::json shown = nullptr;
  // The raw token is shown only with --show; no token gives null.
  if (const auto& token = client->token()) shown = args.show ? *token : mask_token(*token);
  return emit(nlohmann::json{{"authenticated", client->token().has_value()},
                             {"source", text_or_null(client->token_source())},
                             {"token", std::move(shown)}},
              args.json);
}

}  // namespace

bool forget_login(user_config::OmbrelConfig& settings) {
  // No key: the record is not touched, and logout does not rewrite the file.
  if (!settings.api_key) return false;
  settings.api_key.reset();
  settings.api_endpoint.reset();
  settings.web_url.reset();
  return true;
}

CliResult<> run_auth(const AuthCommand& command) {
  if (const auto* args = std::get_if<AuthLogin>(&command)) return login(*args);
  if (const auto* args = std::get_if<AuthLogout>(&command)) return logout(args->json);
  if (const auto* args = std::get_if<AuthStatus>(&command)) return status(args->json);
  // The remaining alternative is taken to be AuthToken; std::get throws bad_variant_access for any
  // other.
  return token(std::get<AuthToken>(command));
}

}  // namespace ombrel_cli::ombrel
