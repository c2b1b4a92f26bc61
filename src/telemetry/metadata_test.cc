/*
 * Tests the common properties against an in-memory environment: the precedence of runtime record,
 * environment, configuration and defaults, the omission of the model for the local provider, and
 * the word helpers' vocabularies.
 */
#include "telemetry/metadata.h"

#include <map>

#include <gtest/gtest.h>

namespace ombrel_cli::telemetry {
namespace {

using user_config::OmbrelConfig;

// Runs add_common_metadata_from against `env` instead of the process environment. The other
// arguments default to an empty configuration, no runtime record, an unknown account and no CI.
nlohmann::json metadata(const std::map<std::string, std::string>& env, const OmbrelConfig& config = {},
                        std::optional<RuntimeLlmMetadata> runtime = std::nullopt, AccountInfo account = {},
                        bool ci = false) {
  // The reader captures `env` by reference, which is sound because it is used only during this
  // call.
  const EnvReader reader = [&env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Starts from a caller-owned "ci" and "mine", so every test also checks that common names
  // overwrite own ones and other own names survive.
  nlohmann::json properties = {{"ci", "own value"}, {"mine", 1}};
  add_common_metadata_from(properties, MetadataSources{config, reader, runtime, account, ci});
  return properties;
}

TEST(CommonMetadata, DefaultsWithNothingConfigured) {
  const nlohmann::json p = metadata({});
  // The expected "arch" of "x86_64" matches only what an x86_64 build sets; "mine" survives and
  // "ci" is replaced by the false flag.
  const nlohmann::json expected = {
      {"mine", 1},           {"cli_version", "v1.1.7"},     {"llm_provider", "openai"},
      {"llm_model", "unknown"}, {"agent_provider", "unknown"}, {"agent_reasoning", "default"},
      {"agent_fast", false}, {"os", "linux"},               {"arch", "x86_64"},
      {"shell", "other"},    {"ci", false},                 {"account_tier", "unknown"},
      {"account_plan", "unknown"}};
  EXPECT_EQ(p, expected);
}

TEST(CommonMetadata, SourcesInOrderOfPrecedence) {
  OmbrelConfig config;
  config.ai.provider = "Claude";
  config.ai.model = "m-config";
  config.agent.provider = "CODEX";
  config.agent.thinking = "High";
  config.agent.fast = true;

  // Every value here comes from the configuration, and the mixed case is folded: "CODEX" becomes
  // "codex-cli", "High" becomes "high", and the shell path's "Zsh" becomes "zsh".
  nlohmann::json p = metadata({{"SHELL", "/usr/bin/Zsh"}}, config, std::nullopt, {"paid", "team"}, true);
  EXPECT_EQ(p["llm_provider"], "anthropic");
  EXPECT_EQ(p["llm_model"], "m-config");
  EXPECT_EQ(p["agent_provider"], "codex-cli");
  EXPECT_EQ(p["agent_reasoning"], "high");
  EXPECT_EQ(p["agent_fast"], true);
  EXPECT_EQ(p["shell"], "zsh");
  EXPECT_EQ(p["ci"], true);
  EXPECT_EQ(p["account_tier"], "paid");
  EXPECT_EQ(p["account_plan"], "team");

  // The environment wins over the configuration; OMBREL_AGENT_FAST only
  // counts as exactly "true" or "false".
  p = metadata({{"OMBREL_AI_PROVIDER", "mystery"},
                {"OMBREL_AI_MODEL", "m-env"},
                {"OMBREL_AGENT_PROVIDER", ""},
                {"OMBREL_AGENT_THINKING", "lots"},
                {"OMBREL_AGENT_FAST", "TRUE"}},
               config);
  // "mystery" normalizes to "other", and the empty agent provider from the environment beats the
  // configured "CODEX", so it too becomes "other".
  EXPECT_EQ(p["llm_provider"], "other");
  EXPECT_EQ(p["llm_model"], "m-env");
  EXPECT_EQ(p["agent_provider"], "other");
  EXPECT_EQ(p["agent_reasoning"], "custom");
  // True still, from the configuration: "TRUE" is not exactly "true", so the environment is
  // ignored.
  EXPECT_EQ(p["agent_fast"], true);
  EXPECT_EQ(metadata({{"OMBREL_AGENT_FAST", "false"}}, config)["agent_fast"], false);

  // The AI call in progress wins over both.
  p = metadata({{"OMBREL_AI_PROVIDER", "groq"}}, config, RuntimeLlmMetadata{"m-run", "xai"});
  // The runtime record beats both the "groq" variable and the configured "Claude".
  EXPECT_EQ(p["llm_provider"], "xai");
  EXPECT_EQ(p["llm_model"], "m-run");
}

TEST(CommonMetadata, LocalProviderSendsNoModel) {
  // Covers both routes to "ollama": a mixed-case environment provider that normalizes to it, and a
  // runtime record naming it directly.
  EXPECT_FALSE(metadata({{"OMBREL_AI_PROVIDER", "Ollama"}, {"OMBREL_AI_MODEL", "llama"}}).contains("llm_model"));
  EXPECT_FALSE(metadata({}, {}, RuntimeLlmMetadata{"llama", "ollama"}).contains("llm_model"));
}

TEST(CommonMetadata, Words) {
  EXPECT_STREQ(agent_provider_word("opencode"), "opencode-cli");
  EXPECT_STREQ(agent_provider_word("Claude-CLI"), "claude-cli");
  EXPECT_EQ(agent_reasoning_word(std::string("")), "custom");
  EXPECT_EQ(agent_reasoning_word(std::string("XHIGH")), "xhigh");
  EXPECT_EQ(shell_word(std::string("bash")), "bash");
  EXPECT_EQ(shell_word(std::string("/bin/")), "other");
  EXPECT_EQ(shell_word(std::string("/opt/elvish")), "other");
  EXPECT_EQ(shell_word(std::nullopt), "other");
}

}  // namespace
}  // namespace ombrel_cli::telemetry
