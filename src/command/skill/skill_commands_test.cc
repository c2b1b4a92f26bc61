/*
 * Exercises the skill commands and location helpers, each test inside its own SkillWorld, which
 * provides work, home and bin directories and environment settings. The tests check resulting
 * paths and versions, exact error texts, and what the stored agent preference becomes. They also
 * check the cleaning of staging left by processes that are gone, and the removal of a linked skill
 * directory. The staging test serves a zip archive from a local HTTP server, so that updates have
 * something to download.
 */
#include "command/skill/skill_commands.h"

#include <functional>

#include <gtest/gtest.h>

#include "command/skill/skill_resolve.h"
#include "command/skill/skill_world_for_test.h"
#include "config/skill_locations.h"
#include "support/http_server.h"
#include "support/zip_writer.h"
#include "user_config/config.h"

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;

// Only agent, scope and the JSON flag are set; every other field keeps its SkillArgs default.
SkillArgs args(std::optional<AgentProviderType> agent, std::optional<SkillScopeArg> scope, bool json = false) {
  SkillArgs a;
  a.agent = agent;
  a.scope = scope;
  a.output.json = json;
  return a;
}

// The preference is written over default config values, so anything saved earlier is replaced.
// ASSERT_TRUE in a void helper returns only from the helper, not from the test.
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
  // The message names the SKILL.md path, not the directory that blocked the install.
  EXPECT_EQ(again.error().message(), "Ombrel CLI skill is already installed at " + installed->path.string() +
                                         "; use `omb skill update`");

  auto removed = uninstall_from_args(a);
  ASSERT_TRUE(removed);
  // The whole directory goes and, because the stored preference matches, skill_install becomes
  // "none".
  EXPECT_FALSE(fs::exists(installed->path.parent_path()));
  EXPECT_EQ(user_config::load_config_or_default().agent.skill_install, "none");
  // A second uninstall finds no directory and fails with the not-installed text, which has no
  // hint.
  auto gone = uninstall_from_args(a);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Ombrel CLI skill is not installed at " + installed->path.string());
}

// The stored scope "global" differs from the repo uninstall, so the preference survives.
TEST(SkillCommands, UninstallLeavesAnotherPreferenceAlone) {
  SkillWorld world;
  ASSERT_TRUE(install_bundled_at(world.work() / ".claude/skills/ombrel-cli/SKILL.md", false));
  save_agent("claude-cli", "global");
  ASSERT_TRUE(uninstall_from_args(args(AgentProviderType::ClaudeCli, SkillScopeArg::Repo)));
  EXPECT_EQ(user_config::load_config_or_default().agent.skill_install, "global");
}

TEST(SkillCommands, UpdateWithoutAnInstallationDownloadsNothing) {
  SkillWorld world;
  // The archive URL points at a local address; the expected failure is the missing installation,
  // not a download error.
  world.set("OMBREL_SKILL_ARCHIVE_URL", "http://127.0.0.1:9/never");
  auto r = install_from_args(args(AgentProviderType::CodexCli, SkillScopeArg::Global), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Ombrel CLI skill is not installed at " +
                                     (world.home() / ".codex/skills/ombrel-cli/SKILL.md").string() +
                                     "; use `omb skill install`");
}

// Resolution without flags is checked step by step. No config gives an error naming --agent, and a
// stored provider with scope "none" gives one naming --scope. A stored repo scope for Codex gives
// the repo .agents path.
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
  // An empty opencode file in world.bin(), together with OPENCODE_CONFIG_DIR, leads detection to
  // the opencode location under work/oc.
  std::ofstream(world.bin() / "opencode") << "";
  world.set("OPENCODE_CONFIG_DIR", (world.work() / "oc").string());
  EXPECT_EQ(path_from_args(args(std::nullopt, std::nullopt)), world.work() / "oc/skills/ombrel-cli/SKILL.md");
}

// A repo copy without front matter is used as found and reported as unknown; nothing is created
// under home. A Codex agent with no copy gets the bundled one at its global location.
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

// An empty CLAUDE_CONFIG_DIR counts as unset, while a set one replaces the home .claude directory.
// The Codex candidates come in the order repo .agents, home .agents, home .codex.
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
  // The repo candidate is a directory, so no candidate qualifies yet.
  EXPECT_EQ(existing_skill_path_for_agent(AgentProviderType::CodexCli), std::nullopt);
  fs::create_directories(world.home() / ".agents/skills/ombrel-cli");
  std::ofstream(world.work() / "real.md") << "x";
  // A symbolic link named SKILL.md that points to a regular file makes the home .agents candidate
  // the answer.
  fs::create_symlink(world.work() / "real.md", world.home() / ".agents/skills/ombrel-cli/SKILL.md");
  EXPECT_EQ(existing_skill_path_for_agent(AgentProviderType::CodexCli),
            world.home() / ".agents/skills/ombrel-cli/SKILL.md");
}

}  // namespace
}  // namespace ombrel_cli::skill

namespace ombrel_cli::skill {
namespace {

// A killed install or update leaves its staging directory, a whole copy of
// a skill: every command that changes the skill directory removes those of
// processes that are gone first, whatever it goes on to do, and leaves
// those of running ones.
TEST(SkillCommands, EveryCommandFirstRemovesWhatKilledCommandsLeft) {
  // The front matter carries version 9.9.9, so the served copy differs from the bundled 1.1.5.
  const char* const skill_md = "---\nname: ombrel-cli\nmetadata:\n  version: \"9.9.9\"\n---\n";
  testing::HttpServer server;
  // The archive keeps the skill under a top-level p/ directory, at skills/ombrel-cli inside it.
  server.answer("GET", "/main.zip",
                testing::HttpResponse{200, {}, testing::make_zip({{"p/skills/ombrel-cli/SKILL.md", skill_md}})});
  const auto repo_claude = args(AgentProviderType::ClaudeCli, SkillScopeArg::Repo);
  // Each case runs one command; the refused install must fail, yet it has to clean up too.
  const struct {
    const char* name;
    bool installed;  // a skill is in place beforehand
    std::function<bool()> run;  // true when the command succeeds
  } cases[] = {
      {"install", false, [&] { return install_from_args(repo_claude, false).has_value(); }},
      {"install refused", true, [&] { return install_from_args(repo_claude, false).has_value(); }},
      {"update", true, [&] { return install_from_args(repo_claude, true).has_value(); }},
      {"uninstall", true, [&] { return uninstall_from_args(repo_claude).has_value(); }},
      {"agent pre-flight", true, [] { return ensure_for_agent(AgentProviderType::ClaudeCli, true).has_value(); }},
  };
  // Staging names carry a process id. getppid gives the parent of the test process, which is still
  // running, so its entry must survive the cleaning.
  const std::string gone = std::to_string(ended_process_id());
  const std::string running = std::to_string(::getppid());
  // There are two entries for the gone id, one from an install and one from an update, and one
  // entry for the running id.
  const std::vector<std::string> left = {".ombrel-cli-install-" + gone + ".AbC123",
                                         ".ombrel-cli-update-" + gone + ".dEf456",
                                         ".ombrel-cli-update-" + running + ".GhI789"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so every command starts from the same layout.
    SkillWorld world;
    world.set("OMBREL_SKILL_ARCHIVE_URL", server.base_url() + "/main.zip");
    const fs::path root = world.work() / ".claude/skills";
    if (c.installed) {
      ASSERT_TRUE(install_bundled_at(root / "ombrel-cli/SKILL.md", false));
    }
    for (const std::string& name : left) {
      // Each staging entry holds a whole skill copy, ombrel-cli/SKILL.md, as a killed swap would
      // leave.
      fs::create_directories(root / name / "ombrel-cli");
      std::ofstream(root / name / "ombrel-cli/SKILL.md") << "previous";
    }
    // Every command except the refused install is expected to succeed.
    EXPECT_EQ(c.run(), std::string_view(c.name) != "install refused");
    // Only the running process's entry may remain.
    EXPECT_EQ(staging_leftovers(root), std::vector<std::string>{left.back()});
  }
}

// The skill directory is a link to another directory holding its own SKILL.md; uninstall must
// remove the link and keep the target's file.
TEST(SkillCommands, UninstallRemovesALinkedSkillDirectoryAsALink) {
  SkillWorld world;
  const fs::path elsewhere = world.work() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "SKILL.md") << "kept";
  const fs::path dir = world.work() / ".agents/skills/ombrel-cli";
  fs::create_directories(dir.parent_path());
  fs::create_directory_symlink(elsewhere, dir);
  ASSERT_TRUE(uninstall_from_args(args(AgentProviderType::CodexCli, SkillScopeArg::Repo)));
  // symlink_status looks at the link itself, so even a dangling link left behind would fail this
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_TRUE(fs::exists(elsewhere / "SKILL.md"));
}

}  // namespace
}  // namespace ombrel_cli::skill
