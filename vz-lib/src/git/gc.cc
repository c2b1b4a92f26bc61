// Garbage collection of the git object store: keep refs made to match the
// index's heads, unreferenced table segments removed, then git's own gc.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>

#include "git/git_repo.h"
#include "git/store_errors.h"
#include "util/child_process.h"
#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/git_backend.h"

namespace vz_lib::git_backend {
namespace {

using backend::BackendError;
using backend::BackendResult;
using backend::CommitId;
using Clock = std::chrono::system_clock;

// keep_ref_name builds names under this same prefix; a listed ref survives as a head's ref only
// when its name equals that name.
constexpr std::string_view kKeepPrefix = "refs/vz/keep/";

BackendError path_error(std::filesystem::path path, std::error_code ec) {
  const file_util::PathError error{std::move(path), ec};
  return BackendError::other(make_error(error.message(), backend::system_error(ec)));
}

// Combines seconds and nanoseconds of the modification time into a system_clock point for
// comparison with the limit.
Clock::time_point mtime_of(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Runs the git program with the process's own standard streams in `dir` and
// waits for it: the wait status, or the error of starting it.
std::expected<int, std::error_code> run_in(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.dir = dir.string();
  options.env = ChildEnv::kWithoutGitRepoVars;
  auto pid = spawn_child(argv, options);
  if (!pid) return std::unexpected(pid.error());
  // Returns the raw wait status, which the caller decodes with WIFEXITED and WEXITSTATUS.
  return wait_child(*pid);
}

}  // namespace

BackendResult<void> GitBackend::gc(const index::Index& index, std::optional<Clock::time_point> keep_newer) const {
  // Held to the end, so ref edits, the segment sweep and git gc do not interleave with this
  // backend's other repository work.
  std::lock_guard repo_lock(repo_mutex_);
  // Without a limit nothing is kept for its age.
  const Clock::time_point limit = keep_newer.value_or(Clock::now());
  auto heads_list = index.all_heads_for_gc();
  if (!heads_list) return std::unexpected(BackendError::other(to_error_ptr(std::move(heads_list.error()))));
  std::set<CommitId> heads;
  for (auto& id : *heads_list) {
    // The root commit id never gets a keep ref.
    if (id != root_commit_id_) heads.insert(std::move(id));
  }

  auto refs = repo_->list_refs(kKeepPrefix);
  if (!refs) return std::unexpected(repo_other(refs.error()));
  std::vector<RefEdit> edits;
  for (const auto& ref : *refs) {
    // Symbolic refs are checked in a pass of their own before any edit is built, so this error
    // leaves every ref untouched.
    if (!ref.symbolic_target.empty()) {
      return std::unexpected(BackendError::other(fmt::format("Symbolic no-gc ref found: {}", ref.name)));
    }
  }
  for (const auto& ref : *refs) {
    const CommitId id = CommitId::from_bytes(ref.target);
    // A ref stays when it points at a current head under that head's own name. Any other ref is
    // deleted unless its file under the git directory is newer than the limit. A ref whose file
    // cannot be stat'ed is not protected by age.
    if (heads.contains(id) && ref.name == keep_ref_name(id)) continue;
    struct stat st;
    if (::stat((repo_->git_dir() / ref.name).c_str(), &st) == 0 && mtime_of(st) > limit) continue;
    // No new value means deletion, with the current target as the expected old value.
    edits.push_back(RefEdit{ref.name, std::nullopt, ref.target});
  }
  // Every head's ref is written again, including ones kept above.
  for (const auto& id : heads) edits.push_back(RefEdit{keep_ref_name(id), std::string(id.as_byte_view()), {}});
  if (auto applied = repo_->apply(edits, "used by vz"); !applied) return std::unexpected(repo_other(applied.error()));

  auto head = cached_extra_metadata_table();
  if (!head) return std::unexpected(std::move(head.error()));
  {
    std::unordered_set<std::string> kept;
    // Every table on the cached head's parent chain is kept.
    for (const table_store::ReadonlyTable* t = head->get(); t != nullptr; t = t->parent().get()) kept.insert(t->name());
    // Hold the cache's names while deciding, and every head now on disk.
    extra_.with_cached_names([&](const std::string& name) { kept.insert(name); });
    // A failure to list the on-disk heads is ignored and simply protects nothing extra.
    if (auto on_disk = extra_.get_head_tables()) {
      for (const auto& h : *on_disk) {
        for (const table_store::ReadonlyTable* t = h.get(); t != nullptr; t = t->parent().get()) kept.insert(t->name());
      }
    }
    const auto dir = extra_.dir();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(path_error(dir, ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Only names that are valid UTF-8 and exactly 128 characters long are candidates; the lock
      // file, the heads entry and kept tables are skipped.
      if (name == "lock" || name == "heads" || !is_valid_utf8(name) || name.size() != 128 || kept.contains(name)) {
        continue;
      }
      struct stat st;
      // A stat or unlink failure stops the sweep, and files already unlinked stay removed.
      if (::stat(it->path().c_str(), &st) != 0) return std::unexpected(path_error(it->path(), {errno, std::generic_category()}));
      // Files modified after the limit survive, so without keep_newer only files older than the
      // start of gc can go.
      if (mtime_of(st) > limit) continue;
      if (::unlink(it->path().c_str()) != 0) return std::unexpected(path_error(it->path(), {errno, std::generic_category()}));
    }
    if (ec) return std::unexpected(path_error(dir, ec));
  }

  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(limit.time_since_epoch()).count();
  // Times before the epoch clamp to 0, so the prune date is never negative.
  const int64_t prune = since_epoch > 0 ? since_epoch : 0;
  // The limit is passed in git's @seconds form in UTC, so git prunes unreachable objects older
  // than the same limit used above.
  auto status = run_in(repo_->git_dir(), {git_program_.string(), "--git-dir=.", "gc", fmt::format("--prune=@{} +0000", prune)});
  if (!status) return std::unexpected(BackendError::other(to_error_ptr(GitGcError{GitGcError::Kind::kGcCommand, status.error(), 0})));
  // Any status other than a normal exit with 0 is an error, death by a signal included; it is a
  // separate kind from a failed start.
  if (!(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
    return std::unexpected(
        BackendError::other(to_error_ptr(GitGcError{GitGcError::Kind::kGcCommandErrorStatus, {}, *status})));
  }
  // Refs are read again once git gc has run on the repository.
  repo_->reload_refs();
  return {};
}

}  // namespace vz_lib::git_backend
