/*
 * Decides which agent CLI and install scope a skill command acts on. Each one is taken from the
 * command's arguments first, then from config.json, then from detection or an interactive prompt.
 * The chosen pair is then mapped to a SKILL.md path, and remember writes it back to config.json.
 */
#include "command/skill/skill_resolve.h"

#include "config/skill_locations.h"
#include "term/prompt.h"
#include "user_config/config.h"

namespace ombrel_cli::skill {

CliResult<AgentProviderType> select_agent() {
  // The chosen index picks straight from kAgentProviderTypes, so these labels and that array must
  // list the agents in the same order.
  auto chosen = term::select_prompt("Select your local agent CLI:", {"Codex CLI", "Claude CLI", "OpenCode CLI"});
  if (!chosen) return std::unexpected(OmbrelCliError::configuration(chosen.error().message()));
  return kAgentProviderTypes[*chosen];
}

CliResult<SkillInstall> select_scope() {
  auto chosen = term::select_prompt("Where should the Ombrel CLI skill be installed?",
                                    {"Install globally", "Install in this repo only", "Do not install (not recommended)"});
  if (!chosen) return std::unexpected(OmbrelCliError::configuration(chosen.error().message()));
  // The index maps to the scopes in the prompt's option order. The third option gives None, which
  // only the prompt can produce.
  constexpr SkillInstall kScopes[] = {SkillInstall::Global, SkillInstall::Repo, SkillInstall::None};
  return kScopes[*chosen];
}

CliResult<std::pair<AgentProviderType, SkillInstall>> resolve(const SkillArgs& args, bool allow_scope_prompt) {
  const user_config::AgentStoredConfig stored = user_config::load_config_or_default().agent;
  const bool json = args.output.json;

  std::optional<AgentProviderType> agent = args.agent;
  if (!agent && stored.provider) {
    // A stored provider that the parser rejects is ignored, and the agent then falls to PATH
    // detection.
    if (auto parsed = agent_provider_from_str(*stored.provider)) agent = *parsed;
  }
  if (!agent) agent = detect_installed_agent();
  if (!agent) {
    // With --json there is never a prompt: a missing agent is an error.
    if (json) {
      return std::unexpected(
          OmbrelCliError::invalid_configuration("no agent configured; pass --agent codex-cli|claude-cli|opencode-cli"));
    }
    auto chosen = select_agent();
    if (!chosen) return std::unexpected(chosen.error());
    agent = *chosen;
  }

  std::optional<SkillInstall> scope;
  if (args.scope) scope = *args.scope == SkillScopeArg::Global ? SkillInstall::Global : SkillInstall::Repo;
  if (!scope && stored.skill_install) {
    // A stored "none" counts as unset, so it leads to the prompt or to the missing-scope error.
    if (auto parsed = skill_install_from_str(*stored.skill_install); parsed && *parsed != SkillInstall::None) {
      scope = *parsed;
    }
  }
  // path_from_args passes false here, so it never prompts for a scope and fails instead when none
  // is configured.
  if (!scope && allow_scope_prompt && !json) {
    auto chosen = select_scope();
    if (!chosen) return std::unexpected(chosen.error());
    scope = *chosen;
  }
  if (!scope) {
    return std::unexpected(
        OmbrelCliError::invalid_configuration("no skill install scope configured; pass --scope global|repo"));
  }
  return std::pair{*agent, *scope};
}

CliResult<std::filesystem::path> skill_path_for(AgentProviderType agent, SkillInstall scope) {
  // Every scope except Repo, None included, takes the global path.
  return scope == SkillInstall::Repo ? repo_skill_path(agent) : global_skill_path(agent);
}

CliResult<std::filesystem::path> path_from_args(const SkillArgs& args) {
  auto resolved = resolve(args, false);
  if (!resolved) return std::unexpected(resolved.error());
  return skill_path_for(resolved->first, resolved->second);
}

CliResult<> remember(AgentProviderType agent, SkillInstall scope) {
  user_config::OmbrelConfig config = user_config::load_config_or_default();
  // Only these two fields change; everything else that the load returned is saved back as it was.
  config.agent.provider = std::string(canonical_name(agent));
  config.agent.skill_install = std::string(to_string(scope));
  return cli_result(user_config::save_config(config));
}

}  // namespace ombrel_cli::skill
