/*
 * Tests the heads store on a temporary directory: which names are listed and in what order, the
 * error texts, how an update adds and removes head files including when it fails part way, and
 * locking across processes with fork and /proc/locks.
 */
#include "vz_lib/simple_op_heads_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/test_temp_dir.h"

namespace vz_lib::simple_op_heads_store {
namespace {

using op_heads_store::OpHeadsStoreError;
using op_store::OperationId;
namespace fs = std::filesystem;

// Builds a full-length id whose 128 hex digits all equal digit; '1' gives the id of 64 bytes of
// 0x11.
OperationId id_of(char digit) { return *OperationId::try_from_hex(std::string(128, digit)); }

class SimpleOpHeadsStoreTest : public ::testing::Test {
 protected:
  // load() does not create the heads directory, so the fixture creates it.
  SimpleOpHeadsStoreTest() : store_(SimpleOpHeadsStore::load(dir_.path())) {
    fs::create_directories(dir_.path() / "heads");
  }
  // Opening the stream creates an empty file, or empties one that already exists.
  void touch(const std::string& name) const { std::ofstream(store_->dir() / name).flush(); }

  testing::TestTempDir dir_;
  std::unique_ptr<SimpleOpHeadsStore> store_;
};

// "abc" (odd length) and "lock" are skipped. Uppercase "C1" parses to the same id as "c1". The
// result is sorted as a0, b0, c1.
TEST_F(SimpleOpHeadsStoreTest, ListsHexNamesSorted) {
  touch("b0");
  touch("a0");
  touch("abc");
  touch("lock");
  touch("C1");
  auto heads = store_->get_op_heads();
  ASSERT_TRUE(heads);
  EXPECT_EQ(*heads, (std::vector<OperationId>{*OperationId::try_from_hex("a0"), *OperationId::try_from_hex("b0"),
                                              *OperationId::try_from_hex("c1")}));
}

// Read failures carry the fixed text "Failed to read operation heads", with the specific reason in
// source.
TEST_F(SimpleOpHeadsStoreTest, ListingFailures) {
  touch("lock");
  auto none = store_->get_op_heads();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Failed to read operation heads");
  EXPECT_EQ(none.error().source->message(), "Corrupt repository: no head operation");

  // A 0xff byte in a name makes the name non-UTF-8, and the name is shown quoted with the byte
  // escaped.
  touch("a\xff");
  auto non_utf8 = store_->get_op_heads();
  ASSERT_FALSE(non_utf8);
  EXPECT_EQ(non_utf8.error().source->message(), "Non-utf8 in op head file name: \"a\\xFF\"");

  // For a missing directory the cause is the bare system error, with no path in it.
  fs::remove_all(store_->dir());
  auto missing = store_->get_op_heads();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().source->message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Old id 3 has no file, so its ENOENT is ignored. Old id 4 equals the new id, so its file is kept.
// Head 2 is not among the old ids and stays.
TEST_F(SimpleOpHeadsStoreTest, UpdateAddsTheNewHeadBeforeRemovingOldOnes) {
  touch(id_of('1').hex());
  touch(id_of('2').hex());
  const std::vector<OperationId> old{id_of('1'), id_of('3'), id_of('4')};
  ASSERT_TRUE(store_->update_op_heads(old, id_of('4')));
  EXPECT_EQ(*store_->get_op_heads(), (std::vector<OperationId>{id_of('2'), id_of('4')}));

  // An old head that cannot be removed stops the update after the new head
  // has been recorded; later old heads stay.
  fs::create_directories(store_->dir() / id_of('5').hex() / "x");
  // Head 5 is a non-empty directory, so unlinking it fails and the loop never reaches head 2.
  const std::vector<OperationId> blocked{id_of('5'), id_of('2')};
  auto failed = store_->update_op_heads(blocked, id_of('6'));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to record operation head " + id_of('6').hex());
  EXPECT_EQ(failed.error().source->message(), "Cannot access " + (store_->dir() / id_of('5').hex()).string());
  EXPECT_TRUE(fs::exists(store_->dir() / id_of('6').hex()));
  EXPECT_TRUE(fs::exists(store_->dir() / id_of('2').hex()));

  fs::remove_all(store_->dir());
  // Without the directory, creating the new head's file fails, which is reported as a write error.
  auto no_dir = store_->update_op_heads({}, id_of('7'));
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().kind, OpHeadsStoreError::Kind::kWrite);
}

// Whether a process waits for a lock on the file with this inode
// (/proc/locks marks waiters with "->").
bool has_waiter(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // The leading colon and trailing space match the whole inode number, so inode 123 does not match
  // a line for inode 1234.
  const std::string suffix = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos) return true;
  }
  return false;
}

// The forked child asks for the lock while the parent holds it. The parent polls until the child
// appears as a waiter, then creates the marker file and releases. The child exits 0 only if the
// marker already exists when it gets the lock, which proves it waited.
TEST_F(SimpleOpHeadsStoreTest, SecondLockWaitsForTheFirst) {
  auto first = store_->lock();
  ASSERT_TRUE(first);
  struct stat st;
  // The lock file's inode is what identifies its lines in /proc/locks.
  ASSERT_EQ(::stat((store_->dir() / "lock").c_str(), &st), 0);
  const auto released = dir_.path() / "released";
  const pid_t child = ::fork();
  if (child == 0) {
    auto second = store_->lock();
    // The parent marks its release just before it lets go.
    const bool waited = second && fs::exists(released);
    // The child releases its own lock before _exit, because _exit skips destructors.
    if (second) second->reset();
    ::_exit(waited ? 0 : 1);
  }
  while (!has_waiter(st.st_ino)) ::usleep(1000);
  std::ofstream(released).flush();
  first->reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once both holders have released, the lock file is gone.
  EXPECT_FALSE(fs::exists(store_->dir() / "lock"));
}

// A missing directory makes opening the lock file fail; the error names the lock file's path.
TEST_F(SimpleOpHeadsStoreTest, LockFailsWithoutItsDirectory) {
  fs::remove_all(store_->dir());
  auto lock = store_->lock();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message(), "Failed to lock operation heads store");
  EXPECT_EQ(lock.error().source->message(), "Failed to open lock file: " + (store_->dir() / "lock").string());
}

}  // namespace
}  // namespace vz_lib::simple_op_heads_store
