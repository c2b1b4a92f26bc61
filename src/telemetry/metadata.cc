/*
 * Builds the common event properties from layered sources: a process environment variable wins
 * over the user configuration, which wins over a fixed default, and a recorded runtime AI call
 * wins over both for the LLM provider and model. The word helpers fold free-form provider,
 * reasoning and shell values into small fixed vocabularies before they are stored.
 * add_common_metadata gathers the live sources while holding RUNTIME_LLM and ACCOUNT, then hands
 * them to add_common_metadata_from, which tests drive directly with their own sources.
 */
#include "telemetry/metadata.h"

#include "build_info.h"
#include "common/ascii_case.h"
#include "telemetry/state.h"

namespace ombrel_cli::telemetry {
namespace {

// Returns `a` whenever it is engaged, even when it holds an empty string, so a variable that is
// set but empty still beats the configuration; for example, OMBREL_AGENT_PROVIDER="" with a
// configured "CODEX" yields "other".
std::optional<std::string> first_of(std::optional<std::string> a, const std::optional<std::string>& b) {
  return a ? a : b;
}

}  // namespace

const char* agent_provider_word(std::string_view provider) {
  // Matching is case-blind, so "Claude-CLI" maps to "claude-cli"; anything outside the aliases,
  // including "", becomes "other".
  const std::string name = common::ascii_lowercase(provider);
  if (name == "codex" || name == "codex-cli") return "codex-cli";
  if (name == "claude" || name == "claude-cli") return "claude-cli";
  if (name == "opencode" || name == "opencode-cli") return "opencode-cli";
  if (name == "unknown") return "unknown";
  return "other";
}

std::string agent_reasoning_word(const std::optional<std::string>& reasoning) {
  // An absent setting is "default", but a present empty string matches no known word and becomes
  // "custom".
  if (!reasoning) return "default";
  const std::string word = common::ascii_lowercase(*reasoning);
  for (const char* known : {"none", "minimal", "low", "medium", "high", "xhigh", "max"}) {
    if (word == known) return word;
  }
  return "custom";
}

std::string shell_word(const std::optional<std::string>& shell) {
  if (!shell) return "other";
  // Only the text after the last '/' is compared, so "/usr/bin/Zsh" becomes "zsh" and "/bin/"
  // leaves an empty name that falls through to "other".
  const size_t slash = shell->rfind('/');
  const std::string name = common::ascii_lowercase(slash == std::string::npos ? *shell : shell->substr(slash + 1));
  for (const char* known : {"sh", "nu", "zsh", "ksh", "csh", "bash", "fish", "dash", "tcsh", "pwsh", "cmd.exe",
                            "powershell"}) {
    if (name == known) return name;
  }
  return "other";
}

void add_common_metadata_from(nlohmann::json& properties, const MetadataSources& s) {
  const std::string provider =
      first_of(text_variable(s.env, "OMBREL_AI_PROVIDER"), s.config.ai.provider).value_or("openai");
  const std::optional<std::string> model = first_of(text_variable(s.env, "OMBREL_AI_MODEL"), s.config.ai.model);
  const std::string agent =
      first_of(text_variable(s.env, "OMBREL_AGENT_PROVIDER"), s.config.agent.provider).value_or("unknown");
  const std::optional<std::string> reasoning =
      first_of(text_variable(s.env, "OMBREL_AGENT_THINKING"), s.config.agent.thinking);
  // The configuration's flag is only a starting value; the environment replaces it below only when
  // its text is exactly "true" or "false", so "TRUE" or "1" leave it unchanged.
  bool fast = s.config.agent.fast.value_or(false);
  if (const auto flag = text_variable(s.env, "OMBREL_AGENT_FAST"); flag == "true" || flag == "false") {
    fast = *flag == "true";
  }

  properties["cli_version"] = kCliVersion;
  // The runtime record's provider is used as it stands, while the configured or environment
  // provider goes through normalize_llm_provider; the tests show "Claude" becoming "anthropic" and
  // "mystery" becoming "other".
  const std::string llm_provider = s.runtime_llm ? s.runtime_llm->provider : normalize_llm_provider(provider);
  properties["llm_provider"] = llm_provider;
  // The comparison is made after normalization or on the runtime provider, so both "Ollama" from
  // the environment and a runtime "ollama" suppress the model.
  if (llm_provider != "ollama") {
    properties["llm_model"] = s.runtime_llm ? s.runtime_llm->model : model.value_or("unknown");
  }
  properties["agent_provider"] = agent_provider_word(agent);
  properties["agent_reasoning"] = agent_reasoning_word(reasoning);
  properties["agent_fast"] = fast;
  // Every property is set by assignment, so a caller's own property of the same name, such as
  // "ci", is overwritten, while other own properties stay.
  properties["os"] = "linux";
#if defined(__x86_64__)
  // The architecture is fixed when the code is compiled, not detected at run time.
  properties["arch"] = "x86_64";
#elif defined(__aarch64__)
  properties["arch"] = "aarch64";
#else
  properties["arch"] = "unknown";
#endif
  properties["shell"] = shell_word(text_variable(s.env, "SHELL"));
  properties["ci"] = s.ci;
  properties["account_tier"] = s.account.tier;
  properties["account_plan"] = s.account.plan;
}

void add_common_metadata(nlohmann::json& properties, bool ci) {
  // The configuration is loaded again on every call, so each event reflects config.json as it is
  // at that moment.
  const user_config::OmbrelConfig config = user_config::load_config_or_default();
  const EnvReader env = process_env_reader();
  // The sources hold references to the slot contents, so the call must stay inside both callbacks;
  // the slots are entered in this order, RUNTIME_LLM first.
  RUNTIME_LLM.with([&](const std::optional<RuntimeLlmMetadata>& runtime_llm) {
    ACCOUNT.with([&](const AccountInfo& account) {
      add_common_metadata_from(properties, MetadataSources{config, env, runtime_llm, account, ci});
    });
  });
}

}  // namespace ombrel_cli::telemetry
