#include "command/skill/skill_install.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/stale_temps.h"
#include "base/utf8.h"
#include "command/skill/bundled_skill.h"
#include "config/skill_locations.h"

namespace ombrel_cli::skill {

namespace fs = std::filesystem;

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

bool exists_as_entry(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

CliResult<> rename_path(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  return {};
}

// Staging directories: "{prefix}{pid}.XXXXXX" (mkdtemp's six characters).
// Earlier versions named them "{prefix}XXXXXX"; an hour is far longer than
// any install takes.
TempNames staging_names(std::string_view prefix) {
  return TempNames{prefix, 6, true, prefix, std::chrono::hours(1)};
}

// Where a swap without the exchange of names keeps the previous skill.
constexpr std::string_view kBackupName = "previous";

// Before a killed command's staging directory goes: when it holds the
// previous skill and the skill directory is missing (killed between the two
// renames of a swap), that copy goes back to its name. False keeps the
// staging directory: that copy could not be put back, or whether it must
// cannot be told.
bool put_previous_back(const fs::path& staging, const fs::path& skill_dir) {
  const fs::path backup = staging / kBackupName;
  struct stat st {};
  if (::lstat(backup.c_str(), &st) != 0) return errno == ENOENT;
  if (::lstat(skill_dir.c_str(), &st) == 0) return true;  // the new skill is in place
  if (errno != ENOENT) return false;
  return std::rename(backup.c_str(), skill_dir.c_str()) == 0;
}

}  // namespace

void remove_killed_staging(const fs::path& target_skill_md) {
  auto root = skill_parent(target_skill_md);
  if (!root) return;
  const fs::path skill_dir = target_skill_md.parent_path();
  for (std::string_view prefix : {kInstallStagingPrefix, kUpdateStagingPrefix}) {
    remove_stale_temps(*root, staging_names(prefix),
                       [&](const fs::path& staging) { return put_previous_back(staging, skill_dir); });
  }
}

CliResult<StagingDir> StagingDir::create(const fs::path& skills_root, std::string_view prefix) {
  std::string pattern = (skills_root / fmt::format("{}{}.XXXXXX", prefix, ::getpid())).native();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  fs::path path(std::move(pattern));
  auto lock = lock_temp_dir(path);
  if (!lock) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return std::unexpected(OmbrelCliError::io(lock.error()));
  }
  return StagingDir(std::move(path), std::move(*lock));
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

CliResult<std::string> validate_staged_skill(const fs::path& staged) {
  const fs::path skill_md = staged / "SKILL.md";
  if (auto version = skill_version_from_file(skill_md)) return *version;
  return std::unexpected(OmbrelCliError::command("Ombrel CLI skill at " + to_utf8_lossy(skill_md.native()) +
                                                 " has no metadata.version in its frontmatter"));
}

CliResult<> replace_skill_directory(const fs::path& staged, const fs::path& target, bool overwrite,
                                    const fs::path& staging) {
  // A dangling link is no skill, but it still occupies the name.
  const bool present = exists_following_links(target);
  if (present && !overwrite) {
    return std::unexpected(OmbrelCliError::command("Ombrel CLI skill already exists at " + to_utf8_lossy(target.native())));
  }
  if (!exists_as_entry(target)) return rename_path(staged, target);

  // Swapping the two names at once: the skill is never missing, and an
  // install killed right after leaves the previous skill in its staging
  // directory, for the next install to remove. File systems that cannot
  // swap names take the two renames below.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    std::error_code ec;
    fs::remove_all(staged, ec);
    if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  }
  const fs::path backup = staging / kBackupName;
  if (auto moved = rename_path(target, backup); !moved) return moved;
  if (auto placed = rename_path(staged, target); !placed) {
    static_cast<void>(std::rename(backup.c_str(), target.c_str()));
    return placed;
  }
  std::error_code ec;
  fs::remove_all(backup, ec);
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  return {};
}

CliResult<fs::path> prepare_skills_root(const fs::path& target_skill_md) {
  auto root = skill_parent(target_skill_md);
  if (!root) return root;
  std::error_code ec;
  fs::create_directories(*root, ec);
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  return root;
}

CliResult<InstalledSkill> install_bundled_at(const fs::path& target_skill_md, bool overwrite) {
  return install_staged(target_skill_md, overwrite, kInstallStagingPrefix, [](const fs::path& staged) -> CliResult<> {
    if (auto written = write_bundled_skill(staged); !written) {
      return std::unexpected(OmbrelCliError::command("failed to unpack bundled Ombrel CLI skill: " +
                                                     written.error().message()));
    }
    return {};
  });
}

CliResult<InstalledSkill> install_staged(const fs::path& target_skill_md, bool overwrite,
                                         std::string_view staging_prefix,
                                         const std::function<CliResult<>(const fs::path&)>& fill) {
  auto root = prepare_skills_root(target_skill_md);
  if (!root) return std::unexpected(root.error());
  remove_killed_staging(target_skill_md);
  auto staging = StagingDir::create(*root, staging_prefix);
  if (!staging) return std::unexpected(staging.error());
  const fs::path staged = staging->path() / "ombrel-cli";
  if (auto filled = fill(staged); !filled) return std::unexpected(filled.error());
  auto version = validate_staged_skill(staged);
  if (!version) return std::unexpected(version.error());
  if (auto swapped = replace_skill_directory(staged, target_skill_md.parent_path(), overwrite, staging->path());
      !swapped) {
    return std::unexpected(swapped.error());
  }
  return InstalledSkill{target_skill_md, *version};
}

}  // namespace ombrel_cli::skill
