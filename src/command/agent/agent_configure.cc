/*
 * Runs the interactive agent setup: it prompts for the agent, model, thinking level, fast mode and
 * skill scope in that order, and any failing prompt returns before the config is touched. The
 * answers overwrite the agent section of the loaded or default config, which is then saved. Unless
 * the scope is None, the bundled skill is then installed at the agent's path for that scope and
 * the choice is remembered. The config path is printed last.
 */
#include "command/agent/agent_configure.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "command/skill/skill_install.h"
#include "command/skill/skill_resolve.h"
#include "common/white_space.h"
#include "config/agent.h"
#include "output/stdout_writer.h"
#include "term/prompt.h"
#include "user_config/config.h"

namespace ombrel_cli::agent {

// The prompt's own error is rewrapped as a configuration error carrying only its message. A blank
// answer becomes an empty optional, which later means structured_command adds no --model or
// --effort flag for it.
CliResult<std::optional<std::string>> optional_text(std::string_view message) {
  auto answer = term::text_prompt(message);
  if (!answer) return std::unexpected(OmbrelCliError::configuration(answer.error().message()));
  if (common::is_blank(*answer)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*answer));
}

CliResult<> AgentConfigureCommand::execute() {
  if (auto r = write_stdout("\n  \x1b[1;36mOmbrel Agent Configuration\x1b[0m\n\n"); !r) return r;
  auto agent = skill::select_agent();
  if (!agent) return std::unexpected(agent.error());
  auto model = optional_text("Enter model name (leave empty to use the agent default):");
  if (!model) return std::unexpected(model.error());
  auto thinking = optional_text("Enter thinking/effort level (leave empty to use the agent default):");
  if (!thinking) return std::unexpected(thinking.error());
  auto fast = term::confirm_prompt("Enable fast mode?", true);
  if (!fast) return std::unexpected(OmbrelCliError::configuration(fast.error().message()));
  if (auto r = write_stdout("\n  \x1b[1mInstalling Ombrel CLI skill\x1b[0m\n"); !r) return r;
  auto scope = skill::select_scope();
  if (!scope) return std::unexpected(scope.error());

  // Loading the existing config first keeps every section other than agent as it was; only the
  // agent fields below are overwritten.
  user_config::OmbrelConfig config = user_config::load_config_or_default();
  config.agent.provider = std::string(canonical_name(*agent));
  config.agent.model = *model;
  config.agent.thinking = *thinking;
  config.agent.fast = *fast;
  config.agent.skill_install = std::string(to_string(*scope));
  // Saving comes before the install, so the answers stay saved even when the skill path, install
  // or remember step fails afterwards.
  if (auto saved = cli_result(user_config::save_config(config)); !saved) return saved;

  if (*scope != SkillInstall::None) {
    auto target = skill::skill_path_for(*agent, *scope);
    if (!target) return std::unexpected(target.error());
    auto installed = skill::install_bundled_at(*target, true);
    if (!installed) return std::unexpected(installed.error());
    // The agent and scope are remembered only after the install succeeded, so a failed install
    // leaves no record.
    if (auto remembered = skill::remember(*agent, *scope); !remembered) return remembered;
    if (auto r = write_stdout(fmt::format("  Ombrel CLI skill {} installed at {}\n", installed->version,
                                          to_utf8_lossy(installed->path.native())));
        !r) {
      return r;
    }
  }
  auto path = cli_result(user_config::config_path());
  if (!path) return std::unexpected(path.error());
  return write_stdout(fmt::format("\n  \x1b[1;32mConfiguration saved\x1b[0m to \x1b[2m{}\x1b[0m\n\n",
                                  to_utf8_lossy(path->native())));
}

}  // namespace ombrel_cli::agent
