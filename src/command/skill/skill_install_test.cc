/*
 * Tests the shared install steps in a SkillWorld scratch directory: the built-in tree and its file
 * modes, refusal and overwrite, a swap that fails after the old skill was moved aside, the removal
 * of staging directories that killed commands left, a linked skill directory, and the version
 * check. Most tests end by asserting that staging_leftovers of the skills root is empty, so each
 * path through install_staged or StagingDir must leave no staging directory behind.
 */
#include "command/skill/skill_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/stale_temps.h"
#include "base/unique_fd.h"
#include "command/skill/skill_world_for_test.h"
#include "config/skill_locations.h"

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;

TEST(SkillInstall, BundledTreeWithItsModes) {
  SkillWorld world;
  ::umask(077);
  const fs::path target = world.work() / "skills/ombrel-cli/SKILL.md";
  auto installed = install_bundled_at(target, false);
  ::umask(022);
  // The umask goes back to 022 before the first assertion, so a failed check cannot leave 077 in
  // place for later tests.
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(installed->path, target);
  EXPECT_EQ(installed->version, "1.1.5");
  auto tree = tree_of(target.parent_path());
  std::vector<std::string> names;
  for (const auto& [name, entry] : tree) {
    names.push_back(name);
    // An empty first member could also be an empty file, so is_directory settles which mode is
    // expected.
    const bool dir = entry.first.empty() && fs::is_directory(target.parent_path() / name);
    EXPECT_EQ(entry.second, dir ? 0755u : 0644u) << name;
  }
  // The names come in the tree's key order, with a directory listed before its entries.
  EXPECT_EQ(names, (std::vector<std::string>{"SKILL.md", "TERMS_OF_USE", "agents", "agents/openai.yaml",
                                             "references", "references/command-catalog.md",
                                             "references/inline-reviews.md", "references/workflows.md"}));
  EXPECT_TRUE(tree["SKILL.md"].first.starts_with("---\nname: ombrel-cli\n"));
  EXPECT_NE(tree["SKILL.md"].first.find("license: Apache-2.0\n"), std::string::npos);
  EXPECT_NE(tree["agents/openai.yaml"].first.find("display_name"), std::string::npos);
  EXPECT_TRUE(staging_leftovers(world.work() / "skills").empty());
}

TEST(SkillInstall, OverwriteReplacesTheWholeDirectory) {
  SkillWorld world;
  const fs::path dir = world.work() / "skills/ombrel-cli";
  fs::create_directories(dir);
  std::ofstream(dir / "stale.md") << "old";

  // Without overwrite, an existing directory is refused and left untouched, so stale.md must still
  // be there.
  auto refused = install_bundled_at(dir / "SKILL.md", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Ombrel CLI skill already exists at " + dir.string());
  EXPECT_TRUE(fs::exists(dir / "stale.md"));

  // With overwrite, the directory is replaced whole rather than merged, so a file that only the
  // old copy had is gone afterwards.
  ASSERT_TRUE(install_bundled_at(dir / "SKILL.md", true));
  EXPECT_FALSE(fs::exists(dir / "stale.md"));
  EXPECT_TRUE(fs::exists(dir / "SKILL.md"));
  EXPECT_TRUE(staging_leftovers(world.work() / "skills").empty());
}

TEST(SkillInstall, FailedSwapPutsThePreviousSkillBack) {
  SkillWorld world;
  const fs::path dir = world.work() / "skills/ombrel-cli";
  fs::create_directories(dir);
  std::ofstream(dir / "SKILL.md") << "mine";
  const auto before = tree_of(dir);
  {
    auto staging = StagingDir::create(world.work() / "skills", ".ombrel-cli-install-");
    ASSERT_TRUE(staging);
    // The staged directory is missing, so moving it into place fails after
    // the old skill was moved aside.
    auto swapped = replace_skill_directory(staging->path() / "ombrel-cli", dir, true, staging->path());
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().kind(), OmbrelCliError::Kind::IoError);
  }
  // The block above ended the StagingDir, so its destructor has already run by the time the
  // previous skill and the empty skills root are checked.
  EXPECT_EQ(tree_of(dir), before);
  EXPECT_TRUE(staging_leftovers(world.work() / "skills").empty());
}

TEST(SkillInstall, AnInstallRemovesTheStagingThatKilledInstallsLeft) {
  const std::string gone = std::to_string(ended_process_id());
  const std::string mine = std::to_string(::getpid());
  // The lock file inside: none (an earlier version's directory), free (its
  // maker ended) or held (its maker runs, whatever id it shows here).
  enum class Lock { kNone, kFree, kHeld };
  struct Case {
    std::string name;
    bool hours_old = false;   // last modified two hours ago
    bool as_file = false;     // a file of that name, not a directory
    bool removed = false;
    Lock lock = Lock::kNone;
  };
  // The fields are name, hours_old, as_file, removed and lock, in that order. Without a lock file
  // the id decides: an ended process's directory goes and this process's own stays. A plain file,
  // or a suffix of five characters rather than six, is left alone. With a lock file, only whether
  // the lock can be taken counts.
  const Case cases[] = {
      {".ombrel-cli-install-" + gone + ".AbC123", false, false, true},
      {".ombrel-cli-install-" + mine + ".AbC123"},
      {".ombrel-cli-install-" + gone + ".AbC123", false, true},
      {".ombrel-cli-install-" + gone + ".AbC12"},
      {".ombrel-cli-update-" + gone + ".AbC123", false, false, true},
      // The lock decides, not the id: a process of another pid namespace
      // names its directories with ids that mean something else here.
      {".ombrel-cli-update-" + gone + ".AbC123", false, false, false, Lock::kHeld},
      {".ombrel-cli-update-" + mine + ".AbC123", false, false, true, Lock::kFree},
      {".ombrel-cli-install-" + gone + ".AbC123", false, false, true, Lock::kFree},
      // Earlier versions' names, without a process id: once no install can
      // still be using them.
      {".ombrel-cli-install-AbC123", true, false, true},
      {".ombrel-cli-install-AbC123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.hours_old ? " old" : "") + (c.as_file ? " file" : "") +
                 (c.lock == Lock::kNone ? "" : c.lock == Lock::kFree ? " free" : " held"));
    SkillWorld world;
    const fs::path left = world.work() / "skills" / c.name;
    // The descriptor lives until the end of the iteration, so a held flock lasts through the
    // install below.
    UniqueFd lock;
    if (c.as_file) {
      fs::create_directories(left.parent_path());
      std::ofstream(left) << "x";
    } else {
      // What a swap killed before its clean-up leaves: the previous skill.
      fs::create_directories(left / "ombrel-cli");
      std::ofstream(left / "ombrel-cli/SKILL.md") << "previous";
      if (c.lock != Lock::kNone) {
        lock = UniqueFd(::open((left / kTempLockName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(lock.open());
        // For kFree the lock file exists but nobody holds its flock, so remove_killed_staging can
        // take it even when the name shows this running process's id.
        if (c.lock == Lock::kHeld) {
          ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
        }
      }
    }
    // Age matters only to the names without a process id: one two hours old goes, while a fresh
    // one stays.
    if (c.hours_old) fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(2));
    // The install calls remove_killed_staging before staging its own copy, and it removes its own
    // staging directory when it ends, so the only possible leftover is the one made here.
    ASSERT_TRUE(install_bundled_at(world.work() / "skills/ombrel-cli/SKILL.md", true));
    EXPECT_EQ(fs::exists(left), !c.removed);
    EXPECT_EQ(staging_leftovers(world.work() / "skills"),
              c.removed ? std::vector<std::string>{} : std::vector<std::string>{c.name});
  }
}

// An earlier version's update, killed between the two renames of a swap
// without the exchange of names, left no skill and the previous copy in its
// staging directory: that copy goes back, never away.
TEST(SkillInstall, ASwapKilledBetweenItsRenamesGetsThePreviousSkillBack) {
  SkillWorld world;
  const fs::path target = world.work() / "skills/ombrel-cli/SKILL.md";
  // The name shows an ended process's id and there is no lock file, so the directory counts as
  // left by a killed command.
  const fs::path left = world.work() / "skills" / (".ombrel-cli-update-" + std::to_string(ended_process_id()) + ".AbC123");
  fs::create_directories(left / "previous");
  std::ofstream(left / "previous/SKILL.md") << "the only copy";
  fs::create_directories(left / "ombrel-cli");
  std::ofstream(left / "ombrel-cli/SKILL.md") << "the new copy, never placed";
  // The copy in "previous" is renamed back to the skill directory, and the new copy that was never
  // placed goes away with the staging directory.
  remove_killed_staging(target);
  EXPECT_EQ(tree_of(target.parent_path())["SKILL.md"].first, "the only copy");
  EXPECT_TRUE(staging_leftovers(world.work() / "skills").empty());
}

TEST(SkillInstall, ALinkedSkillDirectoryIsReplacedAsALink) {
  SkillWorld world;
  const fs::path elsewhere = world.work() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "SKILL.md") << "kept";
  const fs::path dir = world.work() / "skills/ombrel-cli";
  fs::create_directories(dir.parent_path());
  fs::create_directory_symlink(elsewhere, dir);
  // With overwrite, a symbolic link as the skill directory is replaced by a real directory.
  ASSERT_TRUE(install_bundled_at(dir / "SKILL.md", true));
  EXPECT_FALSE(fs::is_symlink(dir));
  // The link's target keeps its single file: nothing was written through the link.
  EXPECT_EQ(tree_of(elsewhere).size(), 1u);
}

TEST(SkillInstall, ValidateNeedsAVersion) {
  SkillWorld world;
  fs::create_directories(world.work() / "s");
  // This front matter has a name but no metadata block, so no version is found.
  std::ofstream(world.work() / "s/SKILL.md") << "---\nname: x\n---\n";
  auto version = validate_staged_skill(world.work() / "s");
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().message(),
            "Ombrel CLI skill at " + (world.work() / "s/SKILL.md").string() + " has no metadata.version in its frontmatter");
  // A bare file name has no directories above it and is refused as an invalid skill path.
  EXPECT_EQ(install_bundled_at("SKILL.md", true).error().text(), "invalid skill path");
}

}  // namespace
}  // namespace ombrel_cli::skill
