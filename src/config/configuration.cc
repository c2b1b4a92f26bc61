#include "config/configuration.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "config/settings_reader.h"
#include "grammar/ai_args.h"
#include "user_config/config.h"

namespace ombrel_cli {
namespace {

// The built-in commit types, in the order `draft` shows them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kCommitTypes = {{
    {"docs", "Documentation only changes"},
    {"style", "Changes that do not affect the meaning of the code"},
    {"refactor", "A code change that neither fixes a bug nor adds a feature"},
    {"perf", "A code change that improves performance"},
    {"test", "Adding missing tests or correcting existing tests"},
    {"build", "Changes that affect the build system or external dependencies"},
    {"ci", "Changes to our CI configuration files and scripts"},
    {"chore", "Other changes that don't modify src or test files"},
    {"revert", "Reverts a previous commit"},
    {"feat", "A new feature"},
    {"fix", "A bug fix"},
}};

// The values of the variables, standing in for a settings file when there
// is none.
OmbrelCliConfig environment_layer() {
  OmbrelCliConfig env;
  env.provider = default_ask_provider();
  env.model = default_model();
  env.api_key = default_api_key();
  env.thinking = env_text("OMBREL_AI_THINKING");
  env.fast = env_switch("OMBREL_AI_FAST");
  env.draft.commit_types = default_commit_types();
  return env;
}

// ai.config.json in the configuration directory, when its metadata can be
// read and its path is UTF-8.
std::optional<std::filesystem::path> default_settings_file() {
  auto dir = user_config::config_dir();
  if (!dir) return std::nullopt;
  std::filesystem::path candidate = *dir / kAiSettingsFileName;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(candidate, error);
  if (error || !std::filesystem::exists(status) || check_utf8(candidate.native())) return std::nullopt;
  return candidate;
}

}  // namespace

AskProviderType default_ask_provider() {
  if (const auto text = env_text("OMBREL_AI_PROVIDER")) {
    if (auto provider = ask_provider_from_str(*text)) return *provider;
  }
  return AskProviderType::Openai;
}

std::optional<std::string> default_model() { return env_text("OMBREL_AI_MODEL"); }

std::optional<std::string> default_api_key() { return env_text("OMBREL_AI_API_KEY"); }

std::string default_commit_types() {
  std::string text = "{\n";
  for (size_t i = 0; i < kCommitTypes.size(); ++i) {
    if (i > 0) text += ",\n";
    text += "    \"";
    text += kCommitTypes[i].first;
    text += "\": \"";
    text += kCommitTypes[i].second;
    text += '"';
  }
  text += "\n}";
  return text;
}

namespace {

// Stores what `ask` chose explicitly in config.json's "ai" section.
CliResult<> write_back(const AskArgs& ask, const OmbrelCliConfig& resolved) {
  user_config::OmbrelConfig config = user_config::load_config_or_default();
  user_config::AiStoredConfig& ai = config.ai;
  const std::string id(canonical_name(resolved.provider));
  ai.provider = id;
  if (resolved.model) ai.model = resolved.model;
  if (resolved.thinking) ai.thinking = resolved.thinking;
  if (ask.fast) ai.fast = true;
  if (ask.api_key) ai.tokens[id] = *ask.api_key;
  return cli_result(user_config::save_config(config));
}

}  // namespace

CliResult<OmbrelCliConfig> OmbrelCliConfig::build(const AskArgs* ask) {
  const user_config::AiStoredConfig stored = user_config::load_config_or_default().ai;

  std::optional<std::filesystem::path> file_path;
  if (ask != nullptr && ask->config) {
    file_path = std::filesystem::path(*ask->config);
  } else {
    file_path = default_settings_file();
  }
  std::optional<OmbrelCliConfig> file;
  if (file_path) {
    auto read = from_file(*file_path);
    if (!read) return std::unexpected(std::move(read.error()));
    file = std::move(*read);
  }
  // The file takes the place of the variables when there is one.
  const bool from_file_layer = file.has_value();
  OmbrelCliConfig base = from_file_layer ? std::move(*file) : environment_layer();

  // A stored provider the parser rejects is passed over.
  std::optional<AskProviderType> stored_provider;
  if (stored.provider) {
    if (auto parsed = ask_provider_from_str(*stored.provider)) stored_provider = *parsed;
  }
  OmbrelCliConfig resolved;
  if (ask != nullptr && ask->provider) {
    resolved.provider = *ask->provider;
  } else {
    resolved.provider = from_file_layer ? base.provider : stored_provider.value_or(base.provider);
  }
  std::optional<std::string> stored_key;
  if (const auto it = stored.tokens.find(std::string(canonical_name(resolved.provider))); it != stored.tokens.end()) {
    stored_key = it->second;
  }
  // Member by member: the file's value, then config.json's, then the
  // variables' (which stand in `base` only when no file was read).
  if (from_file_layer) {
    resolved.api_key = first_of(std::move(base.api_key), std::move(stored_key));
    resolved.model = first_of(std::move(base.model), stored.model);
    resolved.thinking = first_of(std::move(base.thinking), stored.thinking);
    resolved.fast = first_of(base.fast, stored.fast);
  } else {
    resolved.api_key = first_of(std::move(stored_key), std::move(base.api_key));
    resolved.model = first_of(stored.model, std::move(base.model));
    resolved.thinking = first_of(stored.thinking, std::move(base.thinking));
    resolved.fast = first_of(stored.fast, base.fast);
  }
  // The options of `ask` come before everything; an unset --fast is no value.
  if (ask != nullptr) {
    if (ask->api_key) resolved.api_key = ask->api_key;
    if (ask->model) resolved.model = ask->model;
    if (ask->thinking) resolved.thinking = ask->thinking;
    if (ask->fast) resolved.fast = true;
  }
  resolved.draft = std::move(base.draft);
  resolved.theme = std::move(base.theme);
  resolved.wrap = base.wrap;

  if (ask != nullptr && (ask->provider || ask->api_key || ask->model || ask->thinking || ask->fast)) {
    if (auto saved = write_back(*ask, resolved); !saved) return std::unexpected(std::move(saved.error()));
  }
  return resolved;
}

}  // namespace ombrel_cli
