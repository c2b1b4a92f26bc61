/*
 * Tests write_file_atomic in a fresh temporary directory for each test, running most cases both
 * through unnamed files and through named temporary files. Each test checks the written content or
 * mode and then lists the directory, so any temporary file a save left behind fails the test. The
 * stale-file test forks a child to get the id of an ended process, then builds entries named like
 * earlier saves' temporaries, varying their age, lock, kind and the own_directory option, and
 * checks which ones a single save removes.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/stale_temps.h"
#include "base/unique_fd.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer itself and returns null on failure, so on success
  // the pattern string becomes the directory's name.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "omb-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all takes whatever a failed test left behind, so each test starts from an empty
  // directory.
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits and keeps permission, setuid, setgid and sticky bits, so
    // the result compares directly with 0644 or 0600.
    return st.st_mode & 07777;
  }

  // Names in the directory, so that a left-over temporary file shows.
  std::string listing() const {
    std::string names;
    // Each name is followed by a space: an empty directory gives "" and a lone target gives
    // "config.json ".
    for (const auto& entry : fs::directory_iterator(dir_)) names += entry.path().filename().string() + " ";
    return names;
  }

  fs::path dir_;
};

// Both ways a save takes: through an unnamed file, and through a named one
// as on file systems without unnamed files.
const bool kNamedTempOnly[] = {false, true};

TEST_F(AtomicFileTest, CreatesThenReplacesTheContent) {
  for (const bool named : kNamedTempOnly) {
    SCOPED_TRACE(named);
    const fs::path target = dir_ / "config.json";
    // This first content is longer than the second, so a replacement that kept the old file's tail
    // would show in the next read.
    ASSERT_TRUE(write_file_atomic(target, "first, and longer\n", {.named_temp_only = named}));
    EXPECT_EQ(read(target), "first, and longer\n");

    // The explicit length of 8 keeps the embedded NUL, so the content is checked by byte count,
    // not as a C string.
    ASSERT_TRUE(write_file_atomic(target, std::string("second\0x", 8), {.named_temp_only = named}));
    EXPECT_EQ(read(target), std::string("second\0x", 8));

    // Even empty content replaces the file, and afterwards the target is the only name in the
    // directory.
    ASSERT_TRUE(write_file_atomic(target, "", {.named_temp_only = named}));
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(listing(), "config.json ");
    fs::remove(target);
  }
}

TEST_F(AtomicFileTest, ModesArePrivateOrSharedLessTheUmask) {
  // The umask can only be read by setting it, so the old mask is put back at once; with a mask of
  // 022 the expected modes are 0644 and 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const bool named : kNamedTempOnly) {
    SCOPED_TRACE(named);
    ASSERT_TRUE(write_file_atomic(dir_ / "shared", "x", {.named_temp_only = named}));
    EXPECT_EQ(mode_of(dir_ / "shared"), 0644 & ~mask);
    ASSERT_TRUE(write_file_atomic(dir_ / "secret", "x", {.private_file = true, .named_temp_only = named}));
    EXPECT_EQ(mode_of(dir_ / "secret"), 0600 & ~mask);
    // With keep_existing the new file is linked rather than renamed, and it must still get the
    // private mode.
    ASSERT_TRUE(write_file_atomic(dir_ / "kept", "x", {.private_file = true, .keep_existing = true,
                                                        .named_temp_only = named}));
    EXPECT_EQ(mode_of(dir_ / "kept"), 0600 & ~mask);
    for (const char* name : {"shared", "secret", "kept"}) fs::remove(dir_ / name);
  }
}

TEST_F(AtomicFileTest, KeepingAnExistingFileLeavesBothAndNoOtherName) {
  for (const bool named : kNamedTempOnly) {
    SCOPED_TRACE(named);
    const fs::path target = dir_ / "config.json.bak";
    ASSERT_TRUE(write_file_atomic(target, "first", {.keep_existing = true, .named_temp_only = named}));
    // A second keep_existing save onto the same name must fail with EEXIST, leaving the first
    // content and no temporary name behind.
    const auto again = write_file_atomic(target, "second", {.keep_existing = true, .named_temp_only = named});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().raw_os_error(), EEXIST);
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(listing(), "config.json.bak ");
    fs::remove(target);
  }
}

// The id of a process that has ended.
pid_t ended_process() {
  // The child exits at once, and once waitpid has reaped it, its id names no running process
  // unless the id is reused.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(AtomicFileTest, ASaveRemovesOnlyWhatKilledSavesLeft) {
  const std::string gone = std::to_string(ended_process());
  const std::string mine = std::to_string(::getpid());
  // The parent process runs for as long as the test does, so this id belongs to a live process.
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool directory = false;        // made as a directory, not a file
    bool minutes_old = false;      // last modified two minutes ago
    bool own_directory = false;    // the save's option
    bool removed = false;
    bool locked = false;           // its lock held, as by a save that runs
  };
  // Positional fields follow Case: name, directory, minutes_old, own_directory, removed, locked.
  // An .omb-tmp entry is removed only when it is a file whose pid part names an ended process and
  // whose suffix is exactly eight letters or digits, and only while its lock is free. A .tmp entry
  // is removed only as a file in omb's own directory that is two minutes old.
  const Case cases[] = {
      {".omb-tmp." + gone + ".AbCd1234", false, false, false, true},
      // A save in another pid namespace: an id not running here, its lock held.
      {".omb-tmp." + gone + ".AbCd1234", false, false, false, false, true},
      {".omb-tmp." + gone + ".AbCd1234", false, true, true, true},
      {".omb-tmp." + mine + ".AbCd1234"},
      {".omb-tmp." + running + ".AbCd1234"},
      {".omb-tmp." + gone + ".AbCd1234", true},
      {".omb-tmp." + gone + ".AbCd123"},
      {".omb-tmp." + gone + ".AbCd12345"},
      {".omb-tmp." + gone + ".AbCd-234"},
      {".omb-tmp.0" + gone + ".AbCd1234"},
      {".omb-tmp.99999999999.AbCd1234"},
      {".omb-tmp.." + gone + "AbCd1234"},
      {".omb-tmp." + gone + ".AbCd1234.json"},
      // The names earlier versions gave: only in omb's own directory, and
      // only once no save can still be writing them.
      {".tmpAbCd1234", false, true, true, true},
      {".tmpAbCd1234", false, false, true},
      {".tmpAbCd1234", false, true, false},
      {".tmpAbCd1234", true, true, true},
      {".tmpAbCd123", false, true, true},
      {".tmpAbCd_234", false, true, true},
      {"config.json.tmp", false, true, true},
  };
  for (const bool named : kNamedTempOnly) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (c.directory ? " directory" : "") + (c.minutes_old ? " old" : "") +
                   (c.own_directory ? " own" : "") + (named ? " named" : "") + (c.locked ? " locked" : ""));
      const fs::path entry = dir_ / c.name;
      if (c.directory) {
        fs::create_directory(entry);
      } else {
        // The stream is a temporary, so it is closed at the end of the statement and the file is
        // complete before the save runs.
        std::ofstream(entry) << "a copy of an older save";
      }
      UniqueFd lock;
      if (c.locked) {
        lock = UniqueFd(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
        // The lock stays held until `lock` is destroyed at the end of the iteration, so it is held
        // for the whole save.
        ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
      }
      if (c.minutes_old) {
        // The age is set after writing and locking; two minutes is past the one-minute age at
        // which own-directory temporaries count as stale.
        fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::minutes(2));
      }
      const fs::path target = dir_ / "config.json";
      ASSERT_TRUE(write_file_atomic(target, "saved", {.own_directory = c.own_directory, .named_temp_only = named}));
      EXPECT_EQ(read(target), "saved");
      EXPECT_EQ(fs::exists(entry), !c.removed);
      fs::remove_all(entry);
      fs::remove(target);
      // With the entry and the target removed the directory must be empty, so a temporary left by
      // the save itself also fails here.
      EXPECT_EQ(listing(), "");
    }
  }
}

TEST(StaleTempNames, ANewNameIsOneALaterSaveRecognisesAsThisProcesss) {
  auto name = new_temp_name();
  ASSERT_TRUE(name);
  // temp_name_owner reads this process's id back out of a new name, and a second call must yield a
  // different name.
  EXPECT_EQ(temp_name_owner(*name), ::getpid());
  EXPECT_NE(new_temp_name().value_or(""), *name);
}

TEST_F(AtomicFileTest, FailedRenameLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "occupied";
  // A non-empty directory at the target cannot be replaced by a file, so the content is written
  // but the final step fails.
  fs::create_directory(target);
  fs::create_directory(target / "inside");
  for (const bool named : kNamedTempOnly) {
    SCOPED_TRACE(named);
    const auto result = write_file_atomic(target, "data", {.named_temp_only = named});
    ASSERT_FALSE(result);
    // The error carries the system errno, and the listing shows that the temporary file was
    // removed.
    EXPECT_TRUE(result.error().raw_os_error().has_value());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(listing(), "occupied ");
  }
}

TEST_F(AtomicFileTest, MissingDirectoryIsASystemError) {
  const auto result = write_file_atomic(dir_ / "absent" / "file", "data");
  ASSERT_FALSE(result);
  // The parent directory is absent, so the first system call fails with ENOENT, and the message
  // shows that errno.
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(listing(), "");
}

}  // namespace
}  // namespace ombrel_cli
