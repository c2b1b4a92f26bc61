/*
 * Runs a background thread that watches a directory tree through inotify and turns its events into
 * debounced batches of changed paths. start opens the inotify descriptor, has a Watcher add one
 * watch per directory below the root, opens a wake-up pipe and moves the Watcher into a new
 * thread. The handle keeps only the pipe's write end, the thread and a Shared queue. On the
 * thread, run polls inotify and the pipe, take_events stamps each touched path in pending_, and
 * flush_quiet moves the paths idle for a whole window into one WatchEvent under Shared's mutex.
 * try_recv pops those batches on the caller's thread, and the destructor stops the thread, wakes
 * it through the pipe and joins it.
 */
#include "viewer/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "base/thread_start.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// IN_ONLYDIR makes a watch fail on anything but a directory, and IN_DONT_FOLLOW keeps a symbolic
// link from being watched as its target. IN_MOVED_FROM and IN_MOVED_TO catch renames out of and
// into a watched directory.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR;

}  // namespace

// The watch thread's state: the inotify descriptor, the directory of each
// watch, and the paths waiting to fall quiet.
class WatchHandle::Watcher {
 public:
  Watcher(UniqueFd inotify, std::optional<fs::path> relative_to, std::chrono::milliseconds window)
      : inotify_(std::move(inotify)), relative_to_(std::move(relative_to)), window_(window) {}

  // Adds watches on `dir` and the directories below it. With `report`,
  // the entries found are reported as changed (a directory made after the
  // watch began may have filled before its own watch was added). False when
  // the kernel refused a watch for lack of room.
  bool add_tree(const fs::path& dir, bool report) {
    // inotify watches one directory, not a tree, so each directory below gets its own watch. The
    // watch is added before the listing below, so an entry made in between still shows up as an
    // event.
    const int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
    // Only ENOSPC and ENOMEM (no room for more watches) fail the whole walk. Any other refusal,
    // such as a directory that vanished or is no longer a directory, just skips it and counts as
    // success.
    if (wd < 0) return errno != ENOSPC && errno != ENOMEM;
    // Events carry only the watch descriptor and an entry name, so this map is what turns them
    // back into full paths.
    dirs_[wd] = dir;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // A directory that cannot be listed keeps its watch and still counts as success.
    if (ec) return true;
    for (const auto& entry : it) {
      if (report) touch(entry.path());
      std::error_code type_ec;
      // is_directory follows symbolic links, so the is_symlink check is what keeps a linked
      // directory, and any loop through it, out of the walk.
      if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
        if (!add_tree(entry.path(), report)) return false;
      }
    }
    return true;
  }

  void run(std::stop_token stop, int wake_fd, const std::shared_ptr<Shared>& shared) {
    std::vector<char> buf(64 * 1024);
    // The poll period is a quarter of the window, at least 1 ms. With the 500 ms default it is 125
    // ms, so a path goes out between 500 and about 625 ms after its last change. A 2 ms window
    // would give 0, which is raised to 1 ms.
    const auto tick = std::max<std::chrono::milliseconds>(window_ / 4, std::chrono::milliseconds(1));
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      // With nothing pending, poll blocks until an event or the wake-up; otherwise it wakes each
      // tick so quiet paths get flushed.
      const int timeout = pending_.empty() ? -1 : static_cast<int>(tick.count());
      const int n = ::poll(fds, 2, timeout);
      // EINTR just loops again. Any other poll error ends the thread, and no more batches arrive.
      if (n < 0 && errno != EINTR) return;
      // Anything on the wake pipe ends the thread. It is checked before inotify, so waiting events
      // cannot delay shutdown.
      if (fds[1].revents != 0) return;
      if (n > 0 && (fds[0].revents & POLLIN) != 0) {
        // The descriptor was opened with IN_NONBLOCK, so an empty queue gives -1 rather than
        // blocking; a length of zero or less is ignored.
        const ssize_t len = ::read(inotify_.get(), buf.data(), buf.size());
        if (len > 0) take_events(buf.data(), static_cast<size_t>(len));
      }
      flush_quiet(*shared);
    }
  }

 private:
  void take_events(const char* data, size_t len) {
    // The buffer holds variable-length records: a fixed header followed by ev->len name bytes. off
    // steps over both, and the loop ends when no whole header is left.
    for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
      off += sizeof(inotify_event) + ev->len;
      // On an overflow the kernel has dropped events. The record is skipped, and nothing is
      // rescanned.
      if ((ev->mask & IN_Q_OVERFLOW) != 0) continue;  // a watcher error: dropped
      // IN_IGNORED means the kernel removed the watch, for example because its directory was
      // deleted. Erasing the entry stops a later reuse of the descriptor from mapping to the old
      // path.
      if ((ev->mask & IN_IGNORED) != 0) {
        dirs_.erase(ev->wd);
        continue;
      }
      auto dir = dirs_.find(ev->wd);
      if (dir == dirs_.end()) continue;
      // An event with a name is about an entry inside the watched directory; one without a name is
      // about the directory itself and is reported as the directory's path. The name is
      // NUL-padded, and std::string stops at the first NUL.
      const fs::path path = ev->len > 0 ? dir->second / fs::path(std::string(ev->name)) : dir->second;
      touch(path);
      // A directory created or moved in is walked with reporting on, so files already inside it
      // are reported too. A watch refused for lack of room is ignored here.
      if ((ev->mask & IN_ISDIR) != 0 && (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0) (void)add_tree(path, true);
    }
  }

  // Each touch restarts the path's quiet clock. Five saves within the window leave one entry,
  // reported once a window has passed since the last save.
  void touch(const fs::path& path) { pending_[path.native()] = Clock::now(); }

  std::string display(const std::string& native) const {
    fs::path path(native);
    if (relative_to_) {
      // For example, with relative_to /r, the path /r/src/main.rs becomes src/main.rs. /x/y gives
      // ../x/y, which starts with "..", so the whole path is kept. An empty result also keeps the
      // whole path.
      const fs::path rel = path.lexically_relative(*relative_to_);
      if (!rel.empty() && *rel.begin() != "..") path = rel;
    }
    std::string text = to_utf8_lossy(path.native());
    if (text.starts_with("./")) text.erase(0, 2);
    return text;
  }

  // Every path whose last touch is at least a window old goes into the same batch. Two paths that
  // display alike merge in the set.
  void flush_quiet(Shared& shared) {
    const auto now = Clock::now();
    WatchEvent event;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now - it->second >= window_) {
        event.changed_paths.insert(display(it->first));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // An empty batch is never queued, so the lock is taken only when there is something to hand
    // over.
    if (event.changed_paths.empty()) return;
    std::lock_guard lock(shared.mutex);
    shared.events.push_back(std::move(event));
  }

  UniqueFd inotify_;
  std::optional<fs::path> relative_to_;
  std::chrono::milliseconds window_;
  // Maps each watch descriptor to its directory's path.
  std::map<int, fs::path> dirs_;
  // Maps each native path to the time it was last touched.
  std::map<std::string, Clock::time_point> pending_;
};

// The steps run in order: inotify, the absolute root, the watch tree, the pipe, then the thread. A
// failure before the thread drops the Watcher, which closes the inotify descriptor.
std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> WatchHandle::start(const fs::path& dir,
                                                                                std::optional<fs::path> relative_to,
                                                                                std::chrono::milliseconds window) {
  // A default WatchSetupError has kind Unavailable and os_error 0.
  const auto unavailable = std::unexpected(WatchSetupError{});
  // errno is read when the lambda runs, right after the call that failed.
  const auto no_descriptor = [] {
    return std::unexpected(WatchSetupError{.kind = WatchSetupError::Kind::NoDescriptor, .os_error = errno});
  };
  UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify.open()) return no_descriptor();
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  if (ec) return unavailable;
  auto watcher = std::make_unique<Watcher>(std::move(inotify), std::move(relative_to), window);
  // An unreadable root, or a tree that ran out of room for watches, gives Unavailable.
  if (::access(root.c_str(), R_OK) != 0 || !watcher->add_tree(root, false)) return unavailable;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return no_descriptor();
  // The read end lives in the thread's closure through this shared_ptr, so it stays open as long
  // as the thread runs.
  auto wake_read = std::make_shared<UniqueFd>(fds[0]);
  std::unique_ptr<WatchHandle> handle(new WatchHandle());
  handle->wake_write_ = UniqueFd(fds[1]);
  handle->shared_ = std::make_shared<Shared>();
  // Both the handle and the thread hold Shared, so the queue lives until both are gone.
  auto thread = start_thread([w = std::move(watcher), wake_read, shared = handle->shared_](std::stop_token stop) {
    w->run(stop, wake_read->get(), shared);
  });
  // When the thread cannot start, the handle is dropped with thread_ not joinable, so its
  // destructor writes and joins nothing.
  if (!thread) return std::unexpected(WatchSetupError{.kind = WatchSetupError::Kind::NoThread});
  handle->thread_ = std::move(*thread);
  return handle;
}

// request_stop alone does not wake a poll blocked with no timeout. The byte makes the pipe
// readable, run returns, and join waits for it.
WatchHandle::~WatchHandle() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const char byte = 0;
    (void)!::write(wake_write_.get(), &byte, 1);
    thread_.join();
  }
}

// Returns batches first in, first out, and never waits for one.
std::optional<WatchEvent> WatchHandle::try_recv() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->events.empty()) return std::nullopt;
  WatchEvent e = std::move(shared_->events.front());
  shared_->events.pop_front();
  return e;
}

// Watches the current directory; paths are shown relative to the work-tree root, or to the current
// directory when there is none. If the current directory cannot be read, the result is
// Unavailable.
std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> setup_watcher(
    const std::optional<fs::path>& work_tree_root) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(WatchSetupError{});
  return WatchHandle::start(cwd, work_tree_root ? work_tree_root : std::optional(cwd));
}

}  // namespace ombrel_cli
