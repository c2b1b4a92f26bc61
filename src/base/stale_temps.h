// The names omb gives what it is about to put in place of something else
// (a file's new content before its rename, a skill's staging directory),
// and the removal of those that a process killed in the meantime left
// behind: whole copies of a file, secrets included, that nothing else would
// ever remove.
//
// A name is "{prefix}{pid}.{random}": the id of the process that made it,
// and random letters or digits, so that two processes never pick the same
// name. Whether the maker still runs is told by a lock, not by the id: a
// process in another pid namespace (a container sharing the home folder)
// sees other ids, or none. The maker holds an flock on the entry (a file
// itself; a directory's file kTempLockName) for as long as it uses it; the
// kernel lets the lock go however the maker ends, and a remover that cannot
// take it at once leaves the entry alone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "base/unique_fd.h"

namespace ombrel_cli {

struct TempNames {
  std::string_view prefix;
  // How many letters or digits follow "{pid}.".
  size_t random_length = 0;
  // The entries are directories, removed with all they hold; otherwise
  // regular files.
  bool directories = false;
  // Earlier versions of omb named these "{legacy_prefix}{random}", without
  // a process id: such an entry of this user is removed once it is
  // `legacy_age` old. Empty: those names are left alone.
  std::string_view legacy_prefix = {};
  std::chrono::seconds legacy_age{0};
};

// The temporary files of a save (base/atomic_file.h): ".omb-tmp.{pid}.{8}".
inline constexpr TempNames kSaveTempNames{".omb-tmp.", 8};

// The file inside a temporary directory whose lock its maker holds.
inline constexpr std::string_view kTempLockName = ".owner.lock";

// A fresh name of this process.
std::expected<std::string, IoError> new_temp_name(const TempNames& names = kSaveTempNames);

// The process id in a name of the form "{prefix}{pid}.{random}", none for
// any other name (another program's, or one that only looks alike).
std::optional<pid_t> temp_name_owner(std::string_view name, const TempNames& names = kSaveTempNames);

// Locks the temporary file open as `fd`, which this process has just made.
// The lock holds until the descriptor returned is closed, `fd` may be
// closed before.
std::expected<UniqueFd, IoError> lock_temp_file(int fd);

// Makes the lock file in the temporary directory `dir`, which this process
// has just made, and locks it; the lock holds until the descriptor returned
// is closed. EEXIST when a remover took the directory for a killed
// process's first (it may be gone already: ENOENT).
std::expected<UniqueFd, IoError> lock_temp_dir(const std::filesystem::path& dir);

// Called with a killed process's entry, its lock held, before the entry is
// removed: false keeps the entry, for what it holds that must not be lost.
using SalvageTemp = std::function<bool(const std::filesystem::path&)>;

// Removes from `dir` the entries (of the kind `names` gives) with such a
// name whose lock can be taken at once: their maker has ended. A file is
// removed only when its process is no longer running on this system as
// well (a file does not show whether its maker locked it, as earlier
// versions did not). A directory without a lock file is an earlier
// version's: removed when its process is no longer running on this system.
// Old legacy names are removed too. Everything else is left, as is what
// `salvage` keeps. Best effort: what cannot be read or removed stays, for a
// later process to try again.
void remove_stale_temps(const std::filesystem::path& dir, const TempNames& names = kSaveTempNames,
                        const SalvageTemp& salvage = {});

}  // namespace ombrel_cli
