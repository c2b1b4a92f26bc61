/*
 * Exercises the flock-based lock file across processes and threads. A waiter must end up holding
 * the file its path names, the last holder removes the file on release, a leftover file is
 * truncated and taken, and an open failure names its step and path.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_temp_dir.h"
#include "vz_lib/lock.h"

namespace vz_lib::lock {
namespace {

namespace fs = std::filesystem;
using testing::TestTempDir;

void append(const fs::path& log, const std::string& line) { std::ofstream(log, std::ios::app) << line << "\n"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether the lock's descriptor is the file that its path names right now.
bool holds_named_file(const FileLock& lock) {
  struct stat by_fd {}, by_name {};
  if (fstat(lock.fd(), &by_fd) != 0 || stat(lock.path().c_str(), &by_name) != 0) return false;
  // Requiring an st_nlink of 1 rules out a descriptor on a file that was unlinked and replaced by
  // a new one at the same path.
  return by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev && by_fd.st_nlink == 1;
}

TEST(FileLockTest, SecondProcessWaitsThenLocksAFreshFile) {
  TestTempDir dir;
  const fs::path lock_path = dir.path() / "heads.lock";
  const fs::path log = dir.path() / "log";

  auto held = FileLock::lock_inner(lock_path);
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(holds_named_file(*held));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child writes to the pipe before locking so the parent knows it has started. The child
  // exits with 2 if the lock fails or is stale, with 3 if the path survives its own release, and
  // with 0 otherwise.
  if (child == 0) {
    close(ready[0]);
    (void)!write(ready[1], "r", 1);
    {
      auto lock = FileLock::lock_inner(lock_path);
      if (!lock || !holds_named_file(*lock)) _exit(2);
      append(log, "child holds");
    }
    // After the lock's scope ends the file must be gone, because the destructor unlinks it.
    _exit(fs::exists(lock_path) ? 3 : 0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // Give the child time to block in flock on this very file; the checks
  // below hold whichever way the race goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // These lines are written while the parent still holds the lock, so they must come before the
  // child's line.
  append(log, "parent start");
  append(log, "parent end");
  { FileLock release = std::move(*held); }

  // Just above, the lock is moved into a temporary whose destructor unlinks and unlocks the file,
  // which lets the child through.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // This order shows the child wrote only after the parent released the lock.
  EXPECT_EQ(read_file(log), "parent start\nparent end\nchild holds\n");
  EXPECT_FALSE(fs::exists(lock_path));
}

TEST(FileLockTest, ThreadsOfOneProcessExcludeEachOther) {
  TestTempDir dir;
  const fs::path lock_path = dir.path() / "lock";
  int counter = 0;
  int max_inside = 0;
  int inside = 0;
  std::vector<std::thread> threads;
  // 4 threads of 50 rounds each give the expected 200. Each lock_inner opens its own descriptor,
  // so flock excludes threads of one process too.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto lock = FileLock::lock_inner(lock_path);
        ASSERT_TRUE(lock.has_value());
        // Plain, unsynchronised counters: only the file lock keeps them sane.
        ++inside;
        max_inside = std::max(max_inside, inside);
        ++counter;
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 200);
  // A value above 1 would show two threads inside the lock at once.
  EXPECT_EQ(max_inside, 1);
  EXPECT_FALSE(fs::exists(lock_path));
}

TEST(FileLockTest, LeftoverLockFileIsTakenAtOnce) {
  TestTempDir dir;
  const fs::path lock_path = dir.path() / "lock";
  // A leftover file with content, as a crashed holder might leave behind.
  std::ofstream(lock_path) << "stale";
  auto lock = FileLock::lock_inner(lock_path);
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(fs::file_size(lock_path), 0u);  // truncated, never written
}

TEST(FileLockTest, OpenFailureNamesStepAndPath) {
  TestTempDir dir;
  // The missing parent directory makes open fail with ENOENT.
  const fs::path lock_path = dir.path() / "missing" / "lock";
  auto lock = FileLock::lock_inner(lock_path);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message, "Failed to open lock file");
  EXPECT_EQ(lock.error().err, std::errc::no_such_file_or_directory);
  EXPECT_EQ(lock.error().display(), "Failed to open lock file: " + lock_path.string());
}

}  // namespace
}  // namespace vz_lib::lock
