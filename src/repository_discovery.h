// Which kind of local repository the current directory belongs to.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "error.h"
#include "vcs/backend.h"

namespace ombrel_cli {

// The nearest repository marker at or above a directory.
struct RepositoryMarker {
  enum class Kind { Engine, Git };
  Kind kind;
  // The directory that holds the marker.
  std::filesystem::path dir;
};

// Walks from `start` up to the root. In each directory a `.vz` directory
// wins over a `.git` entry of any kind; both tests follow symbolic links, so
// a dangling link counts as absent, and so do entries that cannot be
// examined. None when no directory on the way holds either marker.
std::optional<RepositoryMarker> find_repository_marker(const std::filesystem::path& start);

// Opens the repository around the current directory: the engine workspace
// when `.vz` is found first, else the git repository (discovered by libgit2
// from the current directory). Errors: IoError when the current directory
// cannot be read; VcsError NotARepository when there is no marker or git
// cannot open the repository found; VcsError from the engine adapter.
CliResult<std::unique_ptr<VcsBackend>> current_vcs_backend();

}  // namespace ombrel_cli
