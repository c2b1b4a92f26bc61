#include "command/skill/skill_commands.h"

#include <gtest/gtest.h>

#include "command/skill/skill_resolve.h"
#include "command/skill/skill_world_for_test.h"
#include "config/skill_locations.h"
#include "user_config/config.h"

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;

SkillArgs args(std::optional<AgentProviderType> agent, std::optional<SkillScopeArg> scope, bool json = false) {
  SkillArgs a;
  a.agent = agent;
  a.scope = scope;
  a.output.json = json;
  return a;
}

void save_agent(std::optional<std::string> provider, std::optional<std::string> skill_install) {
  user_config::OmbrelConfig config = user_config::OmbrelConfig::defaults();
  config.agent.provider = std::move(provider);
  config.agent.skill_install = std::move(skill_install);
  ASSERT_TRUE(user_config::save_config(config));
}

TEST(SkillCommands, InstallTwiceThenUninstall) {
  SkillWorld world;
  const auto a = args(AgentProviderType::ClaudeCli, SkillScopeArg::Repo);
  auto installed = install_from_args(a, false);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(installed->path, world.work() / ".claude/skills/ombrel-cli/SKILL.md");
  EXPECT_EQ(installed->version, "1.1.5");
  auto stored = user_config::load_config_or_default().agent;
  EXPECT_EQ(stored.provider, "claude-cli");
  EXPECT_EQ(stored.skill_install, "repo");

  fs::remove(installed->path);  // a directory without SKILL.md still counts
  auto again = install_from_args(a, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Ombrel CLI skill is already installed at " + installed->path.string() +
                                         "; use `omb skill update`");

  auto removed = uninstall_from_args(a);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(fs::exists(installed->path.parent_path()));
  EXPECT_EQ(user_config::load_config_or_default().agent.skill_install, "none");
  auto gone = uninstall_from_args(a);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Ombrel CLI skill is not installed at " + installed->path.string());
}

TEST(SkillCommands, UninstallLeavesAnotherPreferenceAlone) {
  SkillWorld world;
  ASSERT_TRUE(install_bundled_at(world.work() / ".claude/skills/ombrel-cli/SKILL.md", false));
  save_agent("claude-cli", "global");
  ASSERT_TRUE(uninstall_from_args(args(AgentProviderType::ClaudeCli, SkillScopeArg::Repo)));
  EXPECT_EQ(user_config::load_config_or_default().agent.skill_install, "global");
}

TEST(SkillCommands, UpdateWithoutAnInstallationDownloadsNothing) {
  SkillWorld world;
  world.set("OMBREL_SKILL_ARCHIVE_URL", "http://127.0.0.1:9/never");
  auto r = install_from_args(args(AgentProviderType::CodexCli, SkillScopeArg::Global), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Ombrel CLI skill is not installed at " +
                                     (world.home() / ".codex/skills/ombrel-cli/SKILL.md").string() +
                                     "; use `omb skill install`");
}

TEST(SkillCommands, ResolutionWithoutPrompts) {
  SkillWorld world;
  auto no_agent = path_from_args(args(std::nullopt, std::nullopt, true));
  ASSERT_FALSE(no_agent);
  EXPECT_EQ(no_agent.error().text(), "no agent configured; pass --agent codex-cli|claude-cli|opencode-cli");

  save_agent("Codex", "none");
  auto no_scope = path_from_args(args(std::nullopt, std::nullopt));
  ASSERT_FALSE(no_scope);
  EXPECT_EQ(no_scope.error().text(), "no skill install scope configured; pass --scope global|repo");

  save_agent("Codex", "repo");
  EXPECT_EQ(path_from_args(args(std::nullopt, std::nullopt)), world.work() / ".agents/skills/ombrel-cli/SKILL.md");

  // A stored provider the parser rejects gives way to detection.
  save_agent("nonsense", "global");
  std::ofstream(world.bin() / "opencode") << "";
  world.set("OPENCODE_CONFIG_DIR", (world.work() / "oc").string());
  EXPECT_EQ(path_from_args(args(std::nullopt, std::nullopt)), world.work() / "oc/skills/ombrel-cli/SKILL.md");
}

TEST(SkillCommands, EnsureForAgentUsesAnExistingCopy) {
  SkillWorld world;
  const fs::path repo_copy = world.work() / ".claude/skills/ombrel-cli/SKILL.md";
  fs::create_directories(repo_copy.parent_path());
  std::ofstream(repo_copy) << "no front matter";
  auto existing = ensure_for_agent(AgentProviderType::ClaudeCli, false);
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->path, repo_copy);
  EXPECT_EQ(existing->version, "unknown (invalid frontmatter)");
  EXPECT_FALSE(fs::exists(world.home() / ".claude"));

  auto fresh = ensure_for_agent(AgentProviderType::CodexCli, false);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->path, world.home() / ".codex/skills/ombrel-cli/SKILL.md");
  EXPECT_EQ(fresh->version, "1.1.5");
}

TEST(SkillLocations, Candidates) {
  SkillWorld world;
  world.set("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(global_skill_path(AgentProviderType::ClaudeCli), world.home() / ".claude/skills/ombrel-cli/SKILL.md");
  world.set("CLAUDE_CONFIG_DIR", "/tmp/c");
  EXPECT_EQ(global_skill_path(AgentProviderType::ClaudeCli), fs::path("/tmp/c/skills/ombrel-cli/SKILL.md"));
  EXPECT_EQ(installation_candidates(AgentProviderType::CodexCli),
            (std::vector<fs::path>{world.work() / ".agents/skills/ombrel-cli/SKILL.md",
                                   world.home() / ".agents/skills/ombrel-cli/SKILL.md",
                                   world.home() / ".codex/skills/ombrel-cli/SKILL.md"}));
  // A directory named SKILL.md is no installation; a link to a file is.
  fs::create_directories(world.work() / ".agents/skills/ombrel-cli/SKILL.md");
  EXPECT_EQ(existing_skill_path_for_agent(AgentProviderType::CodexCli), std::nullopt);
  fs::create_directories(world.home() / ".agents/skills/ombrel-cli");
  std::ofstream(world.work() / "real.md") << "x";
  fs::create_symlink(world.work() / "real.md", world.home() / ".agents/skills/ombrel-cli/SKILL.md");
  EXPECT_EQ(existing_skill_path_for_agent(AgentProviderType::CodexCli),
            world.home() / ".agents/skills/ombrel-cli/SKILL.md");
}

}  // namespace
}  // namespace ombrel_cli::skill

namespace ombrel_cli::skill {
namespace {

TEST(SkillCommands, UninstallRemovesALinkedSkillDirectoryAsALink) {
  SkillWorld world;
  const fs::path elsewhere = world.work() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "SKILL.md") << "kept";
  const fs::path dir = world.work() / ".agents/skills/ombrel-cli";
  fs::create_directories(dir.parent_path());
  fs::create_directory_symlink(elsewhere, dir);
  ASSERT_TRUE(uninstall_from_args(args(AgentProviderType::CodexCli, SkillScopeArg::Repo)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_TRUE(fs::exists(elsewhere / "SKILL.md"));
}

}  // namespace
}  // namespace ombrel_cli::skill
