// Installing the agent skill: the built-in copy, and the steps every
// installation shares (staging next to the target, checking the staged
// SKILL.md, swapping it into place so that a failed swap leaves the
// previous skill where it was).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "error.h"

namespace ombrel_cli::skill {

struct InstalledSkill {
  std::filesystem::path path;  // the target SKILL.md, as the caller gave it
  std::string version;
};

// The names of staging directories: the built-in copy's installs, and the
// latest copy's (updates, and `omb agent --latest-skill`).
inline constexpr std::string_view kInstallStagingPrefix = ".ombrel-cli-install-";
inline constexpr std::string_view kUpdateStagingPrefix = ".ombrel-cli-update-";

// Removes the staging directories, of installs and updates alike, that
// killed commands left in the skills root of `target_skill_md`: those whose
// lock can be taken (base/stale_temps.h). They may hold a whole copy of a
// skill, which no other command would ever remove. A swap killed between
// its two renames left the skill's only copy there, in "previous", and no
// skill: that copy is put back first, and a staging directory whose copy
// cannot be put back stays. Every command that changes a skill directory,
// and the agent pre-flight, calls it first. Best effort, as
// base/stale_temps.h.
void remove_killed_staging(const std::filesystem::path& target_skill_md);

// A fresh hidden directory in `skills_root` named `prefix`, this process's
// id, "." and six random characters (base/stale_temps.h), whose lock this
// object holds; removed with everything in it when the object goes (errors
// ignored).
class StagingDir {
 public:
  static CliResult<StagingDir> create(const std::filesystem::path& skills_root, std::string_view prefix);
  StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
    other.path_.clear();
  }
  StagingDir& operator=(StagingDir&&) = delete;
  ~StagingDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  StagingDir(std::filesystem::path path, UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  UniqueFd lock_;  // released after the directory is gone
};

// True when the path's file information can be read, links followed: what
// "installed" means for a skill directory.
bool exists_following_links(const std::filesystem::path& path);

// The version of the staged skill's SKILL.md; CommandError "Ombrel CLI skill
// at {SKILL.md} has no metadata.version in its frontmatter" without one.
CliResult<std::string> validate_staged_skill(const std::filesystem::path& staged);

// Moves `staged` to `target` (a skill directory). A target that exists
// (links followed) fails with CommandError "Ombrel CLI skill already exists
// at {target}" unless `overwrite`; then the two names are swapped in one
// step and the previous skill, now at `staged`, deleted. Where the file
// system cannot swap names, the target is first moved to "previous" in
// `staging`, put back when the second rename fails (or by the next command,
// when this one is killed in between: remove_killed_staging), and deleted
// once the new skill is in place. A target that is a symbolic link is
// replaced as a link: its target directory is left alone.
CliResult<> replace_skill_directory(const std::filesystem::path& staged, const std::filesystem::path& target,
                                    bool overwrite, const std::filesystem::path& staging);

// Creates the skills root of `target_skill_md` and the directories above it
// (IoError), or ConfigurationError "invalid skill path".
CliResult<std::filesystem::path> prepare_skills_root(const std::filesystem::path& target_skill_md);

// The steps every installation shares: prepares the skills root, removes
// the staging directories that killed commands left (remove_killed_staging),
// stages the skill in a
// fresh StagingDir there with `fill` (given the staged skill directory to
// create), checks it and swaps it in; the staging directory is gone
// afterwards, whatever happened.
CliResult<InstalledSkill> install_staged(const std::filesystem::path& target_skill_md, bool overwrite,
                                         std::string_view staging_prefix,
                                         const std::function<CliResult<>(const std::filesystem::path&)>& fill);

// Installs the built-in skill so that `target_skill_md` is its SKILL.md.
CliResult<InstalledSkill> install_bundled_at(const std::filesystem::path& target_skill_md, bool overwrite);

}  // namespace ombrel_cli::skill
