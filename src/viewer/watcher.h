// Watch mode: changed files below the current directory arrive as batches
// of paths, each path once it has been quiet for the debounce window.
//
//   auto watch = setup_watcher(backend.working_tree_root());
//   if (!watch) ... watching off; watch.error() says why ...
//   if (auto event = (*watch)->try_recv()) ... event->changed_paths ...
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace ombrel_cli {

// One batch: the paths that changed, never empty.
struct WatchEvent {
  std::set<std::string> changed_paths;
};

inline constexpr std::chrono::milliseconds kWatchDebounce{500};

// Why watching did not start.
struct WatchSetupError {
  enum class Kind {
    Unavailable,   // a watch or the current directory could not be had
    NoDescriptor,  // inotify or the thread's wake-up pipe could not be opened
    NoThread,      // the watch thread could not start (a limit on processes or threads)
  };
  Kind kind = Kind::Unavailable;
  int os_error = 0;  // the system's error number, for NoDescriptor
};

// Keeps watching while it lives; dropping it stops the watch thread.
class WatchHandle {
 public:
  // Watches `dir` and every directory below it (directories made later
  // included; symbolic links are not followed) with inotify. A path is
  // reported once nothing has touched it for `window`; the paths that fall
  // quiet at one check go out as one batch; a path that keeps changing is
  // held back. Paths are given relative to `relative_to` when below it
  // (else whole), as UTF-8 (bad bytes replaced), without a leading "./".
  // Prints nothing when it cannot start.
  static std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> start(
      const std::filesystem::path& dir, std::optional<std::filesystem::path> relative_to,
      std::chrono::milliseconds window = kWatchDebounce);
  ~WatchHandle();
  WatchHandle(const WatchHandle&) = delete;
  WatchHandle& operator=(const WatchHandle&) = delete;

  // The oldest batch not taken yet, without waiting.
  std::optional<WatchEvent> try_recv();

 private:
  struct Shared {
    std::mutex mutex;
    std::deque<WatchEvent> events;
  };
  class Watcher;
  WatchHandle() = default;

  std::shared_ptr<Shared> shared_;
  UniqueFd wake_write_;
  std::jthread thread_;
};

// The viewer's watcher: the current directory, paths relative to the
// work-tree root (so they name the review's files also from a
// subdirectory); the current directory itself when there is no root.
std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> setup_watcher(
    const std::optional<std::filesystem::path>& work_tree_root);

}  // namespace ombrel_cli
