/*
 * Implements the skill subcommands and the agent pre-flight. Each resolves an agent and scope, or
 * candidate paths, to a SKILL.md target, clears the staging that killed processes left beside it,
 * then installs, updates or removes the directory holding it. A successful install or update is
 * remembered in the user config; uninstall resets the stored scope only when it matches. run_skill
 * dispatches on the subcommand and turns the result into one text line or one JSON object.
 */
#include "command/skill/skill_commands.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "command/skill/skill_download.h"
#include "command/skill/skill_resolve.h"
#include "config/skill_locations.h"
#include "output/json_output.h"
#include "output/outside_text.h"
#include "output/stdout_writer.h"
#include "user_config/config.h"

namespace ombrel_cli::skill {

namespace fs = std::filesystem;

namespace {

// Used for every path put into a message or a JSON value.
std::string display(const fs::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace

CliResult<InstalledSkill> install_from_args(const SkillArgs& args, bool is_update) {
  auto resolved = resolve(args, true);
  if (!resolved) return std::unexpected(resolved.error());
  const auto [agent, scope] = *resolved;
  // A none scope blocks only install and update; uninstall resolves without this check.
  if (scope == SkillInstall::None) {
    return std::unexpected(OmbrelCliError::invalid_arguments("choose global or repo scope to install the skill"));
  }
  auto target = skill_path_for(agent, scope);
  if (!target) return std::unexpected(target.error());
  remove_killed_staging(*target);
  // "Installed" means the skill directory exists, not SKILL.md, so a directory left without its
  // SKILL.md still blocks install.
  const bool installed = exists_following_links(target->parent_path());

  CliResult<InstalledSkill> result;
  if (is_update) {
    // Checked before install_latest_at, so an update without an installation returns without
    // calling it.
    if (!installed) {
      return std::unexpected(OmbrelCliError::command("Ombrel CLI skill is not installed at " + display(*target) +
                                                     "; use `omb skill install`"));
    }
    result = install_latest_at(*target, true);
  } else {
    if (installed) {
      return std::unexpected(OmbrelCliError::command("Ombrel CLI skill is already installed at " + display(*target) +
                                                     "; use `omb skill update`"));
    }
    result = install_bundled_at(*target, false);
  }
  if (!result) return result;
  // The preference is saved only after the files were written; a failed save is still returned as
  // the command's error.
  if (auto saved = remember(agent, scope); !saved) return std::unexpected(saved.error());
  return result;
}

CliResult<fs::path> uninstall_from_args(const SkillArgs& args) {
  auto resolved = resolve(args, false);
  if (!resolved) return std::unexpected(resolved.error());
  const auto [agent, scope] = *resolved;
  auto target = skill_path_for(agent, scope);
  if (!target) return std::unexpected(target.error());
  remove_killed_staging(*target);
  // SKILL.md's parent is the skill directory that is removed below.
  const fs::path dir = target->parent_path();
  if (!exists_following_links(dir)) {
    return std::unexpected(OmbrelCliError::command("Ombrel CLI skill is not installed at " + display(*target)));
  }
  std::error_code ec;
  // A skill directory that is a link goes as a link; what it points to stays.
  if (fs::is_symlink(dir, ec)) fs::remove(dir, ec);
  else fs::remove_all(dir, ec);
  // ec takes the error of the link check or of the removal; either stops the command before the
  // config is touched.
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));

  user_config::OmbrelConfig config = user_config::load_config_or_default();
  // Provider name and scope text must both match, so a repo uninstall leaves a stored "global"
  // alone.
  if (config.agent.provider == canonical_name(agent) && config.agent.skill_install == to_string(scope)) {
    config.agent.skill_install = "none";
    if (auto saved = cli_result(user_config::save_config(config)); !saved) return std::unexpected(saved.error());
  }
  return *target;
}

CliResult<InstalledSkill> ensure_for_agent(AgentProviderType agent, bool latest_skill) {
  // Cleaning every candidate comes before existing_skill_path_for_agent, so its lookup sees the
  // copies the cleaning brought back.
  for (const fs::path& candidate : installation_candidates(agent)) remove_killed_staging(candidate);
  auto existing = existing_skill_path_for_agent(agent);
  // Without latest_skill, an existing copy is reported as it is and never rewritten, even when its
  // front matter cannot be read.
  if (!latest_skill) {
    if (existing) {
      return InstalledSkill{*existing, skill_version_from_file(*existing).value_or("unknown (invalid frontmatter)")};
    }
    auto global = global_skill_path(agent);
    if (!global) return std::unexpected(global.error());
    return install_bundled_at(*global, true);
  }
  auto global = global_skill_path(agent);
  if (!global) return std::unexpected(global.error());
  // With latest_skill, the existing copy is replaced in place, whichever candidate it was; the
  // global path is used only when there is none.
  return install_latest_at(existing ? *existing : *global, true);
}

CliResult<> run_skill(const SkillCommand& command) {
  const SkillArgs& args = command.args;
  const bool json = args.output.json;
  using Kind = SkillCommand::Kind;
  std::string line;
  nlohmann::json object;
  // Each case fills both line and object; only one of them is printed, chosen by the json flag
  // after the switch.
  switch (command.kind) {
    case Kind::Install:
    case Kind::Update: {
      const bool update = command.kind == Kind::Update;
      auto installed = install_from_args(args, update);
      if (!installed) return std::unexpected(installed.error());
      const std::string path = display(installed->path);
      line = update ? fmt::format("Ombrel CLI skill updated to {} at {}\n", installed->version, path)
                    : fmt::format("Ombrel CLI skill {} installed at {}\n", installed->version, path);
      // source tells which copy was written: update writes the latest one, install the bundled
      // one.
      object = {{"ok", true}, {"path", path}, {"source", update ? "latest" : "bundled"}, {"version", installed->version}};
      break;
    }
    case Kind::Uninstall: {
      auto removed = uninstall_from_args(args);
      if (!removed) return std::unexpected(removed.error());
      line = fmt::format("Ombrel CLI skill removed from {}\n", display(*removed));
      object = {{"ok", true}, {"path", display(*removed)}};
      break;
    }
    case Kind::Path: {
      auto path = path_from_args(args);
      if (!path) return std::unexpected(path.error());
      line = display(*path) + "\n";
      object = {{"path", display(*path)}};
      break;
    }
  }
  // JSON is printed as built; only the text line goes through outside_text_for for standard
  // output.
  if (json) return print_json(object);
  // A downloaded skill's version is the download's text.
  return write_stdout(outside_text_for(STDOUT_FILENO, line));
}

}  // namespace ombrel_cli::skill
