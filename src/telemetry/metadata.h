// The properties every event carries besides its own: version, AI and agent
// settings, platform, shell, CI and the account's tier and plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/color.h"
#include "telemetry.h"
#include "user_config/config.h"

namespace ombrel_cli::telemetry {

// The account's tier ("free", "paid", "unknown") and plan ("pro", "free",
// "team", "business", "enterprise", "other", "unknown").
struct AccountInfo {
  std::string tier = "unknown";
  std::string plan = "unknown";
};

// Everything the common properties are made from.
struct MetadataSources {
  const user_config::OmbrelConfig& config;
  const EnvReader& env;
  const std::optional<RuntimeLlmMetadata>& runtime_llm;
  const AccountInfo& account;
  bool ci = false;
};

// Sets the common properties on `properties` (replacing own properties of
// the same names):
//   "cli_version", "llm_provider", "llm_model" (left out for "ollama"),
//   "agent_provider", "agent_reasoning", "agent_fast", "os", "arch",
//   "shell", "ci", "account_tier", "account_plan".
void add_common_metadata_from(nlohmann::json& properties, const MetadataSources& sources);

// add_common_metadata_from over config.json (or its defaults), the process
// environment, RUNTIME_LLM and ACCOUNT (locked in that order).
void add_common_metadata(nlohmann::json& properties, bool ci);

// "codex-cli", "claude-cli", "opencode-cli", "unknown" or "other".
const char* agent_provider_word(std::string_view provider);
// "default" (none), one of "none" ... "max" lower-cased, else "custom".
std::string agent_reasoning_word(const std::optional<std::string>& reasoning);
// The last component of SHELL lower-cased when it is a known shell, else
// "other".
std::string shell_word(const std::optional<std::string>& shell);

}  // namespace ombrel_cli::telemetry
