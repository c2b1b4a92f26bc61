/*
 * Tests version reading through real temporary files, and the order and deduplication of the
 * candidate list under a fixed process environment.
 */
#include "config/skill_locations.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;

class SkillFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the template must be a writable array; each test gets
    // a fresh directory.
    char tmpl[] = "/tmp/omb-skill-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& text) {
    fs::path p = dir_ / "SKILL.md";
    // Binary mode keeps the "\r\n" cases byte for byte.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

TEST_F(SkillFile, VersionFromFrontMatter) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  // The none cases cover a version outside metadata, a blank line ending metadata, a closing "---"
  // before the version, no opening delimiter, an empty value, an empty file and bytes that are not
  // UTF-8.
  const Case cases[] = {
      {"---\nname: x\nmetadata:\n  version: 1.2.3\n---\nbody\n", "1.2.3"},
      {"---\r\nmetadata:\r\n  version: \"2.0\"\r\n---\r\n", "2.0"},
      {"---\nmetadata:\n  version: '3.0 # not a comment'\n---\n", "3.0 # not a comment"},
      {"---\nmetadata:\n  version: 4.0 # comment\n---\n", "4.0"},
      {"---\nmetadata:\n  author: me\n  version: 5\n", "5"},
      {"---\nversion: 1.0\n---\n", std::nullopt},
      {"---\nmetadata:\n\n  version: 1.0\n", std::nullopt},
      {"---\nmetadata:\n---\n  version: 1.0\n", std::nullopt},
      {"metadata:\n  version: 1.0\n", std::nullopt},
      {"---\nmetadata:\n  version:   \n", std::nullopt},
      {"", std::nullopt},
      {"---\nmetadata:\n  version: \xff\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skill_version_from_file(write(c.text)), c.version);
  }
  // A file that cannot be opened gives none.
  EXPECT_EQ(skill_version_from_file(dir_ / "missing.md"), std::nullopt);
}

TEST(SkillLocations, AllCandidatesInOrderWithoutDuplicates) {
  setenv("HOME", "/h", 1);
  setenv("CODEX_HOME", "/h/.agents", 1);  // makes the codex global path a duplicate
  unsetenv("CLAUDE_CONFIG_DIR");
  unsetenv("OPENCODE_CONFIG_DIR");
  // OPENCODE_CONFIG_DIR is unset, so XDG_CONFIG_HOME decides the opencode path as /x/opencode.
  setenv("XDG_CONFIG_HOME", "/x", 1);
  auto cwd = fs::current_path();
  // Six steps give five paths: the codex global path equals the home ".agents" path already listed
  // and is dropped.
  std::vector<fs::path> expected = {
      cwd / ".agents/skills/ombrel-cli/SKILL.md",
      cwd / ".claude/skills/ombrel-cli/SKILL.md",
      "/h/.agents/skills/ombrel-cli/SKILL.md",
      "/h/.claude/skills/ombrel-cli/SKILL.md",
      "/x/opencode/skills/ombrel-cli/SKILL.md",
  };
  EXPECT_EQ(installation_candidates(), expected);
  unsetenv("CODEX_HOME");
}

}  // namespace
}  // namespace ombrel_cli::skill
