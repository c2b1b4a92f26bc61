/*
 * Runs the interactive provider setup. Each prompt's answer goes through answered, which turns a
 * prompt failure into a ConfigurationError. Any failure returns before the config file is loaded,
 * so nothing is saved. Only after all answers does it load the existing config (or the defaults),
 * overwrite the provider and model, add the key, save, and print the saved path.
 */
#include "command/configure.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "output/stdout_writer.h"
#include "provider/providers.h"
#include "term/prompt.h"
#include "user_config/config.h"

namespace ombrel_cli::command {
namespace {

constexpr const char* kHeading = "\n  \x1b[1;36mOmbrel AI Configuration\x1b[0m\n\n";
constexpr const char* kNoKeyNote = "\n  \x1b[2mThis provider runs locally; no API key is needed.\x1b[0m\n";

// Passes a prompt's answer on, or turns a prompt failure into a ConfigurationError carrying the
// prompt error's message.
template <class T>
CliResult<T> answered(std::expected<T, term::PromptError> answer) {
  if (!answer) return std::unexpected(OmbrelCliError::configuration(answer.error().message()));
  return std::move(*answer);
}

}  // namespace

CliResult<> ConfigureCommand::execute() {
  if (auto written = write_stdout(kHeading); !written) return written;

  std::vector<std::string> names;
  // The names keep the order of PROVIDERS, so the selected index indexes PROVIDERS directly.
  for (const ProviderInfo& row : PROVIDERS) names.emplace_back(row.display_name);
  auto chosen = answered(term::select_prompt("Select your default AI provider:", names));
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const ProviderInfo& row = PROVIDERS[*chosen];

  std::string key;
  // An empty api_key_env marks a provider without a key: there is no key prompt, and the key stays
  // empty.
  if (row.api_key_env.empty()) {
    if (auto written = write_stdout(kNoKeyNote); !written) return written;
  } else {
    auto typed = answered(
        term::masked_prompt(fmt::format("Enter your API key (or leave empty to use {}):", row.api_key_env)));
    if (!typed) return std::unexpected(std::move(typed.error()));
    key = std::move(*typed);
  }

  auto model = answered(term::text_prompt(
      fmt::format("Enter model name (leave empty for default: {}):", row.fallback_model),
      "Press Enter to use the default model"));
  if (!model) return std::unexpected(std::move(model.error()));

  user_config::OmbrelConfig config = user_config::load_config_or_default();
  config.ai.provider = std::string(row.id);
  // An empty model answer clears any stored model.
  config.ai.model = model->empty() ? std::nullopt : std::optional<std::string>(std::move(*model));
  // An empty key leaves any stored token of this provider as it was.
  if (!key.empty()) config.ai.tokens[std::string(row.id)] = std::move(key);
  if (auto saved = cli_result(user_config::save_config(config)); !saved) return saved;

  // The path is looked up only for the closing message, after the save has succeeded.
  auto path = cli_result(user_config::config_path());
  if (!path) return std::unexpected(std::move(path.error()));
  return write_stdout(fmt::format("\n  \x1b[1;32m✓\x1b[0m Configuration saved to \x1b[2m{}\x1b[0m\n\n",
                                  path->string()));
}

}  // namespace ombrel_cli::command
