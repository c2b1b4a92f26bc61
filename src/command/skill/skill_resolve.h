// Which agent CLI and scope a `skill` command acts on, and how that choice
// is remembered in config.json.
#pragma once

#include <filesystem>
#include <utility>

#include "config/agent.h"
#include "error.h"
#include "grammar/ai_args.h"

namespace ombrel_cli::skill {

// "Select your local agent CLI:" over "Codex CLI", "Claude CLI",
// "OpenCode CLI". A prompt failure is ConfigurationError with the prompt's
// text ("Operation was canceled by the user", ...).
CliResult<AgentProviderType> select_agent();
// "Where should the Ombrel CLI skill be installed?" over "Install
// globally", "Install in this repo only", "Do not install (not
// recommended)".
CliResult<SkillInstall> select_scope();

// Agent: --agent; config.json's agent provider when the provider parser
// takes it; the first agent CLI on PATH; else (with --json) InvalidConfiguration
// "no agent configured; pass --agent codex-cli|claude-cli|opencode-cli",
// (without) select_agent(). Scope: --scope; config.json's skillInstall when
// it is "global" or "repo"; select_scope() when `allow_scope_prompt` and not
// --json; else InvalidConfiguration "no skill install scope configured;
// pass --scope global|repo". An unreadable config.json counts as empty.
CliResult<std::pair<AgentProviderType, SkillInstall>> resolve(const SkillArgs& args, bool allow_scope_prompt);

// The global or repo SKILL.md of `agent` (`scope` must not be none).
CliResult<std::filesystem::path> skill_path_for(AgentProviderType agent, SkillInstall scope);

// resolve() without a scope prompt, then that SKILL.md path.
CliResult<std::filesystem::path> path_from_args(const SkillArgs& args);

// Saves the agent CLI's canonical id and the scope word as the "agent"
// section's provider and skillInstall; the rest of config.json stays.
CliResult<> remember(AgentProviderType agent, SkillInstall scope);

}  // namespace ombrel_cli::skill
