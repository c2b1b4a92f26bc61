// The names omb gives what it is about to put in place of something else
// (a file's new content before its rename, a skill's staging directory),
// and the removal of those that a process killed in the meantime left
// behind: whole copies of a file, secrets included, that nothing else would
// ever remove.
//
// A name is "{prefix}{pid}.{random}": the id of the process that made it,
// so that a later one can tell whether the owner is gone, and random
// letters or digits, so that two processes never pick the same name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"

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

// A fresh name of this process.
std::expected<std::string, IoError> new_temp_name(const TempNames& names = kSaveTempNames);

// The process id in a name of the form "{prefix}{pid}.{random}", none for
// any other name (another program's, or one that only looks alike).
std::optional<pid_t> temp_name_owner(std::string_view name, const TempNames& names = kSaveTempNames);

// Removes from `dir` the entries (of the kind `names` gives) with such a
// name whose process is no longer running on this system, and the old
// legacy ones. Names of this process and of running processes are left, as
// is everything else. Best effort: what cannot be read or removed stays,
// for a later process to try again.
void remove_stale_temps(const std::filesystem::path& dir, const TempNames& names = kSaveTempNames);

}  // namespace ombrel_cli
