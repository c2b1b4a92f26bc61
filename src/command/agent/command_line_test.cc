/*
 * Table tests for structured_command. They cover each provider's argument vector across
 * combinations of model, thinking and fast. They also cover the gateway environment with trailing
 * slashes, surrounding spaces, a blank token and an unset gateway.
 */
#include "command/agent/command_line.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace ombrel_cli::agent {
namespace {

using Strings = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// Builds an AgentConfig with only the four fields the command line reads.
AgentConfig settings(AgentProviderType provider, std::optional<std::string> model, std::optional<std::string> thinking,
                     std::optional<bool> fast) {
  AgentConfig c;
  c.provider = provider;
  c.model = std::move(model);
  c.thinking = std::move(thinking);
  c.fast = fast;
  return c;
}

TEST(AgentCommandLine, Arguments) {
  // Unsetting the gateway keeps env_set empty in every argument case, whatever the surrounding
  // environment holds.
  unsetenv("OMBREL_AI_GATEWAY");
  struct Case {
    AgentConfig config;
    Strings argv;
  };
  // These cases show that an empty model still emits --model with an empty argument, that opencode
  // puts thinking ahead of fast in --variant, and that unset fast adds nothing.
  const Case cases[] = {
      {settings(AgentProviderType::CodexCli, "m", "high", true),
       {"codex", "exec", "--dangerously-bypass-approvals-and-sandbox", "--skip-git-repo-check", "--json", "--model",
        "m", "-c", "model_reasoning_effort=\"high\"", "-c", "service_tier=\"fast\""}},
      {settings(AgentProviderType::ClaudeCli, std::nullopt, std::nullopt, true),
       {"claude", "-p", "--dangerously-skip-permissions", "--output-format", "stream-json", "--verbose", "--settings",
        "{\"fastMode\":true}"}},
      {settings(AgentProviderType::ClaudeCli, "", "low", false),
       {"claude", "-p", "--dangerously-skip-permissions", "--output-format", "stream-json", "--verbose", "--model", "",
        "--effort", "low"}},
      {settings(AgentProviderType::OpencodeCli, std::nullopt, "max", true),
       {"opencode", "run", "--auto", "--format", "json", "--thinking", "--variant", "max"}},
      {settings(AgentProviderType::OpencodeCli, std::nullopt, std::nullopt, true),
       {"opencode", "run", "--auto", "--format", "json", "--thinking", "--variant", "fast"}},
      {settings(AgentProviderType::OpencodeCli, std::nullopt, std::nullopt, std::nullopt),
       {"opencode", "run", "--auto", "--format", "json", "--thinking"}},
  };
  for (const Case& c : cases) {
    const common::ProcessSpec spec = structured_command(c.config);
    EXPECT_EQ(spec.argv, c.argv);
    EXPECT_TRUE(spec.env_set.empty());
  }
}

TEST(AgentCommandLine, GatewayEnvironment) {
  struct Case {
    const char* gateway;
    const char* token;
    AgentProviderType provider;
    Env env;
  };
  // Trailing slashes are stripped before "/v1", surrounding spaces are trimmed, and both a blank
  // token and an unset gateway give no variables.
  const Case cases[] = {
      {"https://gw.example//", "tok", AgentProviderType::CodexCli,
       {{"OPENAI_BASE_URL", "https://gw.example/v1"}, {"OPENAI_API_KEY", "tok"}}},
      {"  https://gw  ", "tok", AgentProviderType::ClaudeCli,
       {{"ANTHROPIC_BASE_URL", "https://gw"}, {"ANTHROPIC_AUTH_TOKEN", "tok"}, {"ANTHROPIC_API_KEY", ""}}},
      {"https://gw/", "t", AgentProviderType::OpencodeCli,
       {{"OPENAI_BASE_URL", "https://gw/v1"},
        {"OPENAI_API_KEY", "t"},
        {"ANTHROPIC_BASE_URL", "https://gw"},
        {"ANTHROPIC_API_KEY", "t"},
        {"ANTHROPIC_AUTH_TOKEN", "t"}}},
      {"https://gw", "   ", AgentProviderType::CodexCli, {}},
      {nullptr, "tok", AgentProviderType::CodexCli, {}},
  };
  for (const Case& c : cases) {
    // setenv overwrites the previous case's values; the gateway is unset for the null case.
    if (c.gateway) setenv("OMBREL_AI_GATEWAY", c.gateway, 1);
    else unsetenv("OMBREL_AI_GATEWAY");
    setenv("OMBREL_AI_TOKEN", c.token, 1);
    EXPECT_EQ(structured_command(settings(c.provider, std::nullopt, std::nullopt, std::nullopt)).env_set, c.env);
  }
  // Both variables are cleared so later tests in the same process see no gateway.
  unsetenv("OMBREL_AI_GATEWAY");
  unsetenv("OMBREL_AI_TOKEN");
}

}  // namespace
}  // namespace ombrel_cli::agent
