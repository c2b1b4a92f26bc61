// The settings of `omb agent`: which local agent CLI runs, with which model,
// thinking level and fast mode, and where the agent skill is meant to be
// installed. Resolved once per run; the first run remembers the CLI it
// found installed.
//
// The agent settings file (named by --config or OMBREL_AGENT_CONFIG, no
// default place) holds one JSON object, or an array of the same values in
// this order:
//   {"provider": "codex", "model": "m", "thinking": "high", "fast": true,
//    "skill_install": "repo"}
// "provider" is required and one of exactly codex, codex-cli, claude,
// claude-cli, opencode, opencode-cli; the rest may be null (not set);
// "skill_install" is "global", "repo" or "none". Other keys are ignored.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "grammar/value_types.h"

namespace ombrel_cli {

struct AgentArgs;

// Where the agent skill is meant to be installed.
enum class SkillInstall { Global, Repo, None };

// "global", "repo", "none".
std::string_view to_string(SkillInstall value);
// Exactly one of the three words (letter case matters, no trimming); else
// "Unknown skill install preference: {}".
std::expected<SkillInstall, std::string> skill_install_from_str(std::string_view text);

struct AgentConfig {
  AgentProviderType provider = AgentProviderType::CodexCli;
  std::optional<std::string> model;     // absent: the CLI's own default
  std::optional<std::string> thinking;  // free text, never checked
  std::optional<bool> fast;
  SkillInstall skill_install = SkillInstall::Global;

  // Resolves the settings of one run, member by member, first present wins:
  //   provider       --provider; OMBREL_AGENT_PROVIDER when the agent
  //                  provider parser takes it; the file's; config.json's
  //                  "agent" provider when the parser takes it;
  //                  detect_installed_agent()
  //   model, thinking  the option; OMBREL_AGENT_MODEL / _THINKING (set and
  //                  UTF-8; empty counts); the file's; config.json's
  //   fast           true when --fast; OMBREL_AGENT_FAST exactly "true" or
  //                  "false"; the file's; config.json's
  //   skill_install  the file's; config.json's "skillInstall" when
  //                  skill_install_from_str takes it; global
  // No provider from any source: InvalidConfiguration "no local agent CLI
  // found; pass --provider or use --reconfigure". The file's read error is
  // returned unchanged; an unreadable config.json counts as the defaults.
  //
  // Store step: when config.json had no agent provider, or --provider,
  // --model, --thinking, --config or --fast was given, the whole "agent"
  // section is replaced by the resolved settings (canonical provider id,
  // unset values absent) and saved with save_config, whose error is
  // returned.
  static CliResult<AgentConfig> build(const AgentArgs& args);

  // Reads one agent settings file. Errors: IoError when it cannot be read;
  // InvalidConfiguration "{reason} at line {L} column {C}" ("missing field
  // `provider`", "unknown variant `{}`, expected one of ...", "invalid
  // type: {}, expected struct AgentConfig", "duplicate field `{}`").
  static CliResult<AgentConfig> from_file(const std::filesystem::path& path);

  friend bool operator==(const AgentConfig&, const AgentConfig&) = default;
};

// The first of "codex", "claude", "opencode" (in this order, whatever the
// order of PATH) found as a regular file (links followed) in a directory of
// PATH; empty pieces of PATH are skipped. None when PATH is unset or no
// name is found. The execute permission is not looked at.
std::optional<AgentProviderType> detect_installed_agent();
// The same over an explicit PATH value.
std::optional<AgentProviderType> detect_installed_agent_in(std::string_view path_value);

}  // namespace ombrel_cli
