/*
 * Tests WatchHandle on real temporary directories. They cover merging a burst of saves, paths
 * shown relative to a root, directories made after the start, holding back a file still being
 * written, and the error kinds when no thread or no descriptor can be had. next_event polls
 * try_recv so a test waits for a batch without a fixed sleep.
 */
#include "viewer/watcher.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/thread_limit.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each call opens, appends and closes the file, so each save produces modify and close-write
// events; missing parent directories are created first.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::app) << text;
}

// The next batch, waiting up to ten seconds for it.
std::optional<WatchEvent> next_event(WatchHandle& w) {
  // 1000 rounds of 10 ms give the ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (auto e = w.try_recv()) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(Watcher, ABurstOfSavesIsOnePathRelativeToTheRoot) {
  TempDir root;
  fs::create_directories(root.path() / "src");
  // Only src is watched, but paths are shown relative to the root, so the expected name is
  // src/main.rs, not main.rs.
  auto w = WatchHandle::start(root.path() / "src", root.path());
  ASSERT_TRUE(w);
  // Five appends land well within the 500 ms window, so they leave one pending entry and make one
  // batch.
  for (int i = 0; i < 5; ++i) write(root.path() / "src/main.rs", "x");
  auto e = next_event(**w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"src/main.rs"});
}

TEST(Watcher, NewDirectoriesAreWatchedToo) {
  TempDir root;
  auto w = WatchHandle::start(root.path(), root.path());
  ASSERT_TRUE(w);
  // Directories a and a/b are made after the watch began, and their events can come in batches
  // apart from c.txt, so the loop collects batches until c.txt is seen.
  write(root.path() / "a/b/c.txt", "x");
  std::set<std::string> seen;
  while (!seen.contains("a/b/c.txt")) {
    auto e = next_event(**w);
    ASSERT_TRUE(e) << "no event for a/b/c.txt";
    seen.insert(e->changed_paths.begin(), e->changed_paths.end());
  }
  // This second write can be seen only through the watch on a/b, which was added when a/b
  // appeared.
  write(root.path() / "a/b/c.txt", "y");
  auto e = next_event(**w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"a/b/c.txt"});
}

TEST(Watcher, AFileStillBeingWrittenIsHeldBack) {
  TempDir root;
  auto w = WatchHandle::start(root.path(), root.path());
  ASSERT_TRUE(w);
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    // 60 writes 20 ms apart last about 1.2 s, and each gap is shorter than the window, so log.txt
    // never falls quiet while this runs.
    for (int i = 0; i < 60; ++i) {
      write(root.path() / "log.txt", "line\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writing = false;
  });
  while (writing) {
    if (auto e = (*w)->try_recv()) {
      EXPECT_FALSE(writing && e->changed_paths.contains("log.txt")) << "reported while still changing";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  // After the last write, a quiet window passes and log.txt goes out alone.
  auto e = next_event(**w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"log.txt"});
}

// Where no thread can start, watching reports that it could not, for the
// viewer to say so, instead of ending the process.
TEST(Watcher, WithoutAThreadItDoesNotStart) {
  TempDir root;
  // Open to the user the limit binds.
  fs::permissions(root.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const common::ExitStatus end = testing::run_where_no_thread_starts([&] {
    auto w = WatchHandle::start(root.path(), root.path());
    // Exit code 0 means the expected error kind, 1 means watching started, and 2 means some other
    // error kind.
    if (w) return 1;
    return w.error().kind == WatchSetupError::Kind::NoThread ? 0 : 2;
  });
  EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
}

// With no descriptor left under the open-file limit, watching reports that
// inotify could not be had, with the system's error number.
TEST(Watcher, WithoutADescriptorItSaysWhy) {
  TempDir root;
  const common::ExitStatus end = testing::run_in_child([&] {
    // 125 means the limit could not be set. With no descriptors left, inotify_init1 is the first
    // call to fail, with EMFILE.
    if (!testing::limit_descriptors(0)) return 125;
    auto w = WatchHandle::start(root.path(), root.path());
    if (w) return 1;
    return w.error().kind == WatchSetupError::Kind::NoDescriptor && w.error().os_error == EMFILE ? 0 : 2;
  });
  EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
}

}  // namespace
}  // namespace ombrel_cli
