#include "viewer/watcher.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::app) << text;
}

// The next batch, waiting up to ten seconds for it.
std::optional<WatchEvent> next_event(WatchHandle& w) {
  for (int i = 0; i < 1000; ++i) {
    if (auto e = w.try_recv()) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(Watcher, ABurstOfSavesIsOnePathRelativeToTheRoot) {
  TempDir root;
  fs::create_directories(root.path() / "src");
  auto w = WatchHandle::start(root.path() / "src", root.path());
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 5; ++i) write(root.path() / "src/main.rs", "x");
  auto e = next_event(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"src/main.rs"});
}

TEST(Watcher, NewDirectoriesAreWatchedToo) {
  TempDir root;
  auto w = WatchHandle::start(root.path(), root.path());
  ASSERT_NE(w, nullptr);
  write(root.path() / "a/b/c.txt", "x");
  std::set<std::string> seen;
  while (!seen.contains("a/b/c.txt")) {
    auto e = next_event(*w);
    ASSERT_TRUE(e) << "no event for a/b/c.txt";
    seen.insert(e->changed_paths.begin(), e->changed_paths.end());
  }
  write(root.path() / "a/b/c.txt", "y");
  auto e = next_event(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"a/b/c.txt"});
}

TEST(Watcher, AFileStillBeingWrittenIsHeldBack) {
  TempDir root;
  auto w = WatchHandle::start(root.path(), root.path());
  ASSERT_NE(w, nullptr);
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) {
      write(root.path() / "log.txt", "line\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writing = false;
  });
  while (writing) {
    if (auto e = w->try_recv()) {
      EXPECT_FALSE(writing && e->changed_paths.contains("log.txt")) << "reported while still changing";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  auto e = next_event(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->changed_paths, std::set<std::string>{"log.txt"});
}

}  // namespace
}  // namespace ombrel_cli
