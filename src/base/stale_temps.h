// The names a save gives its new content for the moment before it is
// renamed over the file it replaces, and the removal of those that a save
// killed in that moment left behind (each a whole copy of a file, secrets
// included, that nothing else would ever remove).
//
// A name is ".omb-tmp.{pid}.{eight letters or digits}": the id of the
// saving process, so that a later save can tell whether the owner is gone,
// and a random part, so that two saves never pick the same name.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// A fresh temporary name of this process.
std::expected<std::string, IoError> new_temp_name();

// The process id in a temporary name of the form above, none for any other
// name (another program's, or one that only looks alike).
std::optional<pid_t> temp_name_owner(std::string_view name);

struct StaleTempOptions {
  // The directory holds only omb's own files (its configuration directory),
  // so names of the form earlier versions of omb used, ".tmp" and eight
  // letters or digits, are omb's too. They carry no process id: such a
  // regular file of this user is removed once it is a minute old, far
  // longer than any save takes.
  bool own_directory = false;
};

// Removes from `dir` the regular files with a temporary name whose process
// is no longer running on this system. Names of this process and of
// running processes are left, as is everything else. Best effort: what
// cannot be read or removed stays, for a later save to try again.
void remove_stale_temps(const std::filesystem::path& dir, StaleTempOptions options = {});

}  // namespace ombrel_cli
