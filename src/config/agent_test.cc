/*
 * Tests agent settings resolution, the store step, PATH detection, settings-file errors and the
 * skill install words. The fixture clears the OMBREL_AGENT_* variables and points XDG_CONFIG_HOME
 * at a temporary directory, so config.json is private. It also sets PATH to a directory that does
 * not exist, so detection finds nothing unless a test installs a program. Every ScopedEnv lives
 * until the fixture ends.
 */
#include "config/agent.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/scoped_env_for_test.h"
#include "grammar/ai_args.h"
#include "support/temp_dir.h"
#include "user_config/config.h"

namespace ombrel_cli {
namespace {

using testing::TempDir;

class AgentSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"OMBREL_AGENT_PROVIDER", "OMBREL_AGENT_MODEL", "OMBREL_AGENT_THINKING",
                             "OMBREL_AGENT_FAST", "OMBREL_AGENT_CONFIG"}) {
      set_env(name, nullptr);
    }
    set_env("XDG_CONFIG_HOME", dir_.path().c_str());
    set_env("PATH", (dir_.path() / "empty-bin").c_str());
  }

  // Entries are only appended, so a second set_env of the same name stacks on the first and both
  // stay until teardown.
  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<ScopedEnv>(name, value)); }
  void write_config_json(std::string_view text) { dir_.write("ombrel-cli/config.json", text); }
  std::string write_file(std::string_view text) { return dir_.write("agent.json", text).string(); }
  // The written file is a regular file without execute permission, which is enough for detection.
  void install(const std::string& dir, const char* program) { dir_.write(dir + "/" + program, "#!/bin/sh\n"); }

  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(AgentSettings, Precedence) {
  const std::string file = write_file(R"({"provider": "claude", "model": "fm", "fast": true, "skill_install": "repo"})");
  struct Case {
    const char* name;
    AgentArgs args;
    std::vector<std::pair<const char*, const char*>> env;
    AgentProviderType provider;
    std::optional<std::string> model;
    std::optional<bool> fast;
    SkillInstall skill;
  } cases[] = {
      {"stored only", {}, {}, AgentProviderType::OpencodeCli, "sm", true, SkillInstall::None},
      {"variables beat config.json", {}, {{"OMBREL_AGENT_PROVIDER", "Codex"}, {"OMBREL_AGENT_FAST", "false"}},
       AgentProviderType::CodexCli, "sm", false, SkillInstall::None},
      {"variables beat the file", {.config = file}, {{"OMBREL_AGENT_MODEL", ""}, {"OMBREL_AGENT_FAST", "TRUE"}},
       AgentProviderType::ClaudeCli, "", true, SkillInstall::Repo},
      {"options beat all", {.config = file, .provider = AgentProviderType::CodexCli, .model = "om"},
       {{"OMBREL_AGENT_PROVIDER", "opencode"}}, AgentProviderType::CodexCli, "om", true, SkillInstall::Repo},
      {"a rejected variable is skipped", {}, {{"OMBREL_AGENT_PROVIDER", "nobody"}}, AgentProviderType::OpencodeCli,
       "sm", true, SkillInstall::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for every case because cases that pass an option or --config trigger the store
    // step and overwrite config.json.
    write_config_json(R"({"agent": {"provider": "opencode", "model": "sm", "fast": true, "skillInstall": "none"}})");
    // Destroyed at the end of each iteration, which restores the variables before the next case.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const auto& [name, value] : c.env) scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    auto config = AgentConfig::build(c.args);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->provider, c.provider);
    EXPECT_EQ(config->model, c.model);
    EXPECT_EQ(config->fast, c.fast);
    EXPECT_EQ(config->skill_install, c.skill);
  }
}

// PATH is bin1 (opencode), an empty piece, then bin2 (codex). The empty piece is skipped and codex
// wins by program order. The stored "Repo" fails the exact-word parse, so the preference resolves
// to global. The first run then stores only the canonical provider and "global".
TEST_F(AgentSettings, FirstRunRemembersTheDetectedCliAndLaterRunsStoreNothing) {
  install("bin1", "opencode");
  install("bin2", "codex");
  const std::string path = (dir_.path() / "bin1").string() + "::" + (dir_.path() / "bin2").string();
  set_env("PATH", path.c_str());
  write_config_json(R"({"agent": {"skillInstall": "Repo"}})");
  auto config = AgentConfig::build({});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->provider, AgentProviderType::CodexCli);
  EXPECT_EQ(config->skill_install, SkillInstall::Global);
  auto stored = user_config::load_config();
  ASSERT_TRUE(stored.has_value());
  user_config::AgentStoredConfig expected;
  expected.provider = "codex-cli";
  expected.skill_install = "global";
  EXPECT_EQ(stored->agent, expected);

  // Stored now: a run without options leaves config.json alone.
  write_config_json(R"({"agent": {"provider": "claude", "skillInstall": "Repo"}})");
  ASSERT_TRUE(AgentConfig::build({}).has_value());
  EXPECT_EQ(user_config::load_config()->agent.skill_install, "Repo");
}

// No config.json exists and PATH names an empty location, so every provider source is empty.
TEST_F(AgentSettings, NothingFound) {
  auto config = AgentConfig::build({});
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "Invalid configuration: no local agent CLI found; pass --provider or use --reconfigure");
}

TEST_F(AgentSettings, Detection) {
  install("a", "claude");
  install("b", "codex");
  // Creates c/codex as a directory, which is not a regular file.
  dir_.write("c/codex/placeholder", "");  // a directory named codex does not count
  const std::string a = (dir_.path() / "a").string(), b = (dir_.path() / "b").string(),
                    c = (dir_.path() / "c").string();
  EXPECT_EQ(detect_installed_agent_in(a + ":" + b), AgentProviderType::CodexCli);
  // c's codex is a directory, so the claude in a is the first match.
  EXPECT_EQ(detect_installed_agent_in(c + ":" + a), AgentProviderType::ClaudeCli);
  // Both trailing empty pieces are skipped and c holds no regular file.
  EXPECT_EQ(detect_installed_agent_in(c + "::"), std::nullopt);
  EXPECT_EQ(detect_installed_agent_in(""), std::nullopt);
}

TEST_F(AgentSettings, FileErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "Invalid configuration: missing field `provider` at line 1 column 2"},
      {"[]", "Invalid configuration: invalid length 0, expected struct AgentConfig with 5 elements at line 1 column 2"},
      {R"({"provider": "Codex"})",
       "Invalid configuration: unknown variant `Codex`, expected one of `codex`, `codex-cli`, `claude`, `claude-cli`, "
       "`opencode`, `opencode-cli` at line 1 column 20"},
      {R"({"provider": "codex", "skill_install": "Repo"})",
       "Invalid configuration: unknown variant `Repo`, expected one of `global`, `repo`, `none` at line 1 column 45"},
      {R"({"provider": "codex", "model": null, "model": "m"})",
       "Invalid configuration: duplicate field `model` at line 1 column 44"},
      {"true", "Invalid configuration: invalid type: boolean `true`, expected struct AgentConfig at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = AgentConfig::from_file(write_file(c.text));
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), c.error);
  }
  // A four-element array omits skill_install, so from_file defaults it to global; the null
  // thinking stays unset.
  auto array = AgentConfig::from_file(write_file(R"(["opencode-cli", "m", null, false])"));
  ASSERT_TRUE(array.has_value()) << array.error().message();
  EXPECT_EQ(*array, (AgentConfig{AgentProviderType::OpencodeCli, "m", std::nullopt, false, SkillInstall::Global}));
}

TEST(SkillInstallText, ExactWordsOnly) {
  EXPECT_EQ(skill_install_from_str("repo"), SkillInstall::Repo);
  EXPECT_EQ(to_string(SkillInstall::None), "none");
  // Nothing is trimmed, so the message keeps both spaces.
  EXPECT_EQ(skill_install_from_str(" global").error(), "Unknown skill install preference:  global");
}

}  // namespace
}  // namespace ombrel_cli
