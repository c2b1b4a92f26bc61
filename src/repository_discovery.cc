/*
 * Finds the nearest repository marker at or above the current directory and opens the matching
 * backend, the engine workspace or git, turning each failure into the CLI's error.
 */
#include "repository_discovery.h"

#include <system_error>

#include "vcs/git_backend.h"
#include "vcs/vz.h"

namespace ombrel_cli {

namespace fs = std::filesystem;

namespace {

// The error_code overloads turn a path that cannot be examined into false instead of an exception,
// so such entries count as absent.
bool is_dir_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::optional<RepositoryMarker> find_repository_marker(const fs::path& start) {
  fs::path dir = start;
  while (true) {
    if (is_dir_following_links(dir / ".vz")) return RepositoryMarker{RepositoryMarker::Kind::Engine, dir};
    if (exists_following_links(dir / ".git")) return RepositoryMarker{RepositoryMarker::Kind::Git, dir};
    // A path with no relative part is the root: from "/a/b" the walk tests "/a/b", "/a" and "/",
    // then stops.
    if (!dir.has_relative_path()) return std::nullopt;  // the root has been tested
    dir = dir.parent_path();
  }
}

CliResult<std::unique_ptr<VcsBackend>> current_vcs_backend() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));

  auto marker = find_repository_marker(cwd);
  if (!marker) return std::unexpected(OmbrelCliError::vcs(VcsError::not_a_repository()));

  if (marker->kind == RepositoryMarker::Kind::Engine) {
    // No fallback to git: a workspace that fails to open is the error.
    auto vz = VzBackend::open(marker->dir);
    if (!vz) return std::unexpected(OmbrelCliError::vcs(std::move(vz.error())));
    return std::unique_ptr<VcsBackend>(std::move(*vz));
  }

  // Opened from the working directory, not the marker's directory, so git does its own discovery
  // from there.
  auto git = GitBackend::open(cwd);
  if (!git) return std::unexpected(OmbrelCliError::vcs(std::move(git.error())));
  return std::unique_ptr<VcsBackend>(std::move(*git));
}

}  // namespace ombrel_cli
