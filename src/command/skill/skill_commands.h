// `omb skill install|update|uninstall|path` and the skill pre-flight of
// `omb agent`.
#pragma once

#include <filesystem>

#include "command/skill/skill_install.h"
#include "error.h"
#include "grammar/ai_args.h"

namespace ombrel_cli::skill {

// install (`is_update` false): the built-in copy at the resolved location;
// CommandError "Ombrel CLI skill is already installed at {}; use `omb skill
// update`" when the skill directory exists. update: the latest copy over
// the existing one; CommandError "Ombrel CLI skill is not installed at {};
// use `omb skill install`" without one. A scope of none is InvalidArguments
// "choose global or repo scope to install the skill". The agent CLI and
// scope are remembered afterwards. Install, update and uninstall alike first
// remove the staging directories that killed commands left beside the skill
// (remove_killed_staging).
CliResult<InstalledSkill> install_from_args(const SkillArgs& args, bool is_update);

// Removes the resolved skill directory (CommandError "Ombrel CLI skill is
// not installed at {}" when there is none) and, when config.json's agent
// section names exactly this agent CLI and scope, sets its skillInstall to
// "none". Returns the SKILL.md path.
CliResult<std::filesystem::path> uninstall_from_args(const SkillArgs& args);

// Makes sure `agent` has a skill before it runs. First the staging
// directories that killed commands left beside each of its installation
// candidates go (remove_killed_staging), so that a skill an update killed
// mid-swap left missing is back; then without `latest_skill` an
// installed copy is left as it is (its version, or "unknown (invalid
// frontmatter)"), else the built-in copy goes to the global location; with
// it the latest copy replaces the installed one, else goes to the global
// location.
CliResult<InstalledSkill> ensure_for_agent(AgentProviderType agent, bool latest_skill);

// The `skill` command: runs the subcommand and prints its line or, with
// --json, its object.
CliResult<> run_skill(const SkillCommand& command);

}  // namespace ombrel_cli::skill
