/*
 * Builds each provider CLI's argument vector from the agent settings. When both gateway variables
 * hold text, it also builds the environment that routes the CLI through the gateway. The query is
 * not added here. An unset setting adds no flag, while a model that is set but empty is still
 * passed.
 */
#include "command/agent/command_line.h"

#include <cstdlib>

#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli::agent {

// A value that fails the UTF-8 check is treated the same as an unset variable.
std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || check_utf8(value)) return std::nullopt;
  std::string_view trimmed = common::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

common::ProcessSpec structured_command(const AgentConfig& settings) {
  common::ProcessSpec spec;
  auto& argv = spec.argv;
  // An unset fast setting counts as off.
  const bool fast = settings.fast.value_or(false);
  switch (settings.provider) {
    case AgentProviderType::CodexCli:
      argv = {"codex", "exec", "--dangerously-bypass-approvals-and-sandbox", "--skip-git-repo-check", "--json"};
      if (settings.model) argv.insert(argv.end(), {"--model", *settings.model});
      // The effort is put inside double quotes within the -c value; for example, thinking "high"
      // gives model_reasoning_effort="high".
      if (settings.thinking) argv.insert(argv.end(), {"-c", "model_reasoning_effort=\"" + *settings.thinking + "\""});
      if (fast) argv.insert(argv.end(), {"-c", "service_tier=\"fast\""});
      break;
    case AgentProviderType::ClaudeCli:
      argv = {"claude", "-p", "--dangerously-skip-permissions", "--output-format", "stream-json", "--verbose"};
      if (settings.model) argv.insert(argv.end(), {"--model", *settings.model});
      if (settings.thinking) argv.insert(argv.end(), {"--effort", *settings.thinking});
      if (fast) argv.insert(argv.end(), {"--settings", "{\"fastMode\":true}"});
      break;
    case AgentProviderType::OpencodeCli:
      argv = {"opencode", "run", "--auto", "--format", "json", "--thinking"};
      if (settings.model) argv.insert(argv.end(), {"--model", *settings.model});
      if (settings.thinking) {
        // Thinking and fast share the single --variant flag, so fast is dropped whenever a
        // thinking level is set.
        argv.insert(argv.end(), {"--variant", *settings.thinking});
      } else if (fast) {
        argv.insert(argv.end(), {"--variant", "fast"});
      }
      break;
  }

  auto gateway = non_empty_env("OMBREL_AI_GATEWAY");
  auto token = non_empty_env("OMBREL_AI_TOKEN");
  // Both variables are required; if either is missing or blank, the spec returns with an empty
  // env_set.
  if (!gateway || !token) return spec;
  std::string base = *gateway;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto& env = spec.env_set;
  switch (settings.provider) {
    case AgentProviderType::CodexCli:
      env = {{"OPENAI_BASE_URL", base + "/v1"}, {"OPENAI_API_KEY", *token}};
      break;
    case AgentProviderType::ClaudeCli:
      env = {{"ANTHROPIC_BASE_URL", base}, {"ANTHROPIC_AUTH_TOKEN", *token}, {"ANTHROPIC_API_KEY", ""}};
      break;
    case AgentProviderType::OpencodeCli:
      env = {{"OPENAI_BASE_URL", base + "/v1"},
             {"OPENAI_API_KEY", *token},
             {"ANTHROPIC_BASE_URL", base},
             {"ANTHROPIC_API_KEY", *token},
             {"ANTHROPIC_AUTH_TOKEN", *token}};
      break;
  }
  return spec;
}

}  // namespace ombrel_cli::agent
