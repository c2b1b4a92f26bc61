/*
 * Integration tests for LocalWorkingCopy, run against a native test store and a temporary
 * directory. They cover init and load of the checkout and tree_state records, when finish writes
 * them, what failures leave behind, and waiting on the lock across processes. FileStamp values
 * taken before and after compare inode and nanosecond mtime, so an unchanged stamp shows a file
 * was neither rewritten nor replaced. The fixture helpers wrap the factory, fail the current test
 * on errors and return null, so callers can ASSERT on the result.
 */
#include "vz_lib/local_working_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "testing/tree_fixture.h"
#include "vz_lib/commit.h"
#include "vz_lib/store.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {
namespace {

using op_store::OperationId;

using testing::read_bytes;

// A 64-byte operation id with every byte set to the given value.
OperationId op_of(uint8_t byte) { return OperationId(std::vector<uint8_t>(64, byte)); }

struct FileStamp {
  ino_t ino;
  int64_t mtime_ns;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stamp(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Combines seconds and nanoseconds into one nanosecond count; a file replaced by rename gets a
  // new inode even when its mtime matches.
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
}

class LocalWorkingCopyTest : public ::testing::Test {
 protected:
  // Creates the state directory up front because init does not create it (see InitFailures).
  LocalWorkingCopyTest() { std::filesystem::create_directories(state_dir()); }

  std::filesystem::path state_dir() const { return dir_.path() / ".vz" / "working_copy"; }
  std::unique_ptr<working_copy::WorkingCopy> init(OperationId id = op_of(1), std::string name = "default") {
    auto wc = factory_.init_working_copy(store_.store(), dir_.path(), state_dir(), std::move(id), std::move(name),
                                         settings_);
    EXPECT_TRUE(wc) << wc.error().message();
    return wc ? std::move(*wc) : nullptr;
  }
  std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError> load() {
    return factory_.load_working_copy(store_.store(), dir_.path(), state_dir(), settings_);
  }
  std::unique_ptr<working_copy::LockedWorkingCopy> lock(const working_copy::WorkingCopy& wc) {
    auto locked = wc.start_mutation();
    EXPECT_TRUE(locked) << locked.error().message();
    return locked ? std::move(*locked) : nullptr;
  }
  // Writes a commit with the root commit as its only parent and a fixed change id, so tests can
  // build target trees from path-to-value pairs.
  commit::Commit commit(std::vector<std::pair<std::string, backend::TreeValue>> tree) {
    backend::Commit c;
    c.parents.push_back(store_.store()->root_commit_id());
    c.root_tree = merge::Merge<backend::TreeId>::resolved(store_.tree(tree));
    c.change_id = backend::ChangeId(std::vector<uint8_t>(16, 7));
    return *store_.store()->write_commit(c, nullptr);
  }

  testing::NativeTestStore store_;
  testing::TestTempDir dir_;
  // With exec-bit-change set to respect, the executable bit is recorded, which
  // ResetIsSavedAtFinish checks.
  settings::UserSettings settings_ = testing::settings_with("working-copy.exec-bit-change = \"respect\"");
  LocalWorkingCopyFactory factory_;
};

TEST_F(LocalWorkingCopyTest, InitWritesBothRecordsAndLoadReadsThem) {
  auto created = init(op_of(1), "ws");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name(), "local");
  EXPECT_EQ(created->type_id(), typeid(LocalWorkingCopy));
  // Pins the checkout record's exact byte length for this id and name.
  EXPECT_EQ(read_bytes(state_dir() / "checkout").size(), 2u + 64u + 2u + 2u);
  EXPECT_TRUE(std::filesystem::exists(state_dir() / "tree_state"));

  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ((*loaded)->workspace_name(), "ws");
  EXPECT_EQ((*loaded)->operation_id(), op_of(1));
  auto tree = (*loaded)->tree();
  ASSERT_TRUE(tree);
  // A fresh working copy holds the store's empty tree and a single sparse pattern, the root.
  EXPECT_EQ((*tree)->tree_ids(), merge::Merge<backend::TreeId>::resolved(store_.store()->empty_tree_id()));
  auto sparse = (*loaded)->sparse_patterns();
  ASSERT_TRUE(sparse);
  EXPECT_EQ(**sparse, std::vector<RepoPathBuf>{RepoPathBuf::root()});
}

TEST_F(LocalWorkingCopyTest, InitFailures) {
  // The state directory does not exist, so writing the checkout record fails and nothing is
  // created.
  auto missing = factory_.init_working_copy(store_.store(), dir_.path(), dir_.path() / "absent", op_of(1), "default",
                                            settings_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to write checkout state");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "absent"));

  // An invalid setting fails after the checkout record has been written, which leaves that record
  // without a tree_state file.
  auto bad = factory_.init_working_copy(store_.store(), dir_.path(), state_dir(), op_of(1), "default",
                                        testing::settings_with("working-copy.eol-conversion = \"crlf\""));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to read the tree state settings");
  ASSERT_TRUE(bad.error().source());
  EXPECT_EQ(bad.error().source()->message(), "Invalid type or value for working-copy.eol-conversion");
  EXPECT_TRUE(std::filesystem::exists(state_dir() / "checkout"));
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "tree_state"));
}

TEST_F(LocalWorkingCopyTest, LoadNeedsTheCheckoutRecordButNotTheTreeState) {
  auto missing = load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to read checkout state");

  ASSERT_TRUE(init());
  // These bytes don't parse as a tree state. load still succeeds because it reads only the
  // checkout record, and every later access reports the failure.
  std::ofstream(state_dir() / "tree_state", std::ios::binary) << "\xff\xff";
  auto wc = load();
  ASSERT_TRUE(wc) << wc.error().message();
  auto tree = (*wc)->tree();
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message(), "Failed to read working copy state");
  EXPECT_FALSE((*wc)->sparse_patterns());
  auto locked = (*wc)->start_mutation();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "Failed to read working copy state");
  // start_mutation failed after taking the lock, yet the lock file is gone.
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "working_copy.lock"));

  // The file is read again after a failure; a missing one is created.
  std::filesystem::remove(state_dir() / "tree_state");
  EXPECT_TRUE((*wc)->tree());
  EXPECT_TRUE(std::filesystem::exists(state_dir() / "tree_state"));
}

TEST_F(LocalWorkingCopyTest, FinishWithoutChangesWritesNothing) {
  auto wc = init();
  const FileStamp checkout = stamp(state_dir() / "checkout");
  const FileStamp tree_state = stamp(state_dir() / "tree_state");
  // Finishing with the same operation id and no changes must leave both records' stamps unchanged
  // and remove the lock file.
  auto locked = lock(*wc);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->type_id(), typeid(LockedLocalWorkingCopy));
  EXPECT_TRUE(std::filesystem::exists(state_dir() / "working_copy.lock"));
  EXPECT_EQ(locked->old_operation_id(), op_of(1));
  auto finished = std::move(*locked).finish(op_of(1));
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ((*finished)->operation_id(), op_of(1));
  EXPECT_EQ(stamp(state_dir() / "checkout"), checkout);
  EXPECT_EQ(stamp(state_dir() / "tree_state"), tree_state);
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "working_copy.lock"));
}

TEST_F(LocalWorkingCopyTest, FinishRecordsANewOperationAndTheLastName) {
  auto wc = init();
  auto locked = lock(*wc);
  // Only the last rename is kept.
  locked->rename_workspace("first");
  locked->rename_workspace("second");
  auto finished = std::move(*locked).finish(op_of(1));
  ASSERT_TRUE(finished);
  EXPECT_EQ((*finished)->workspace_name(), "second");

  // The second finish changes only the operation id, and the name written earlier survives.
  auto locked_again = lock(**finished);
  auto again = std::move(*locked_again).finish(op_of(2));
  ASSERT_TRUE(again);
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->operation_id(), op_of(2));
  EXPECT_EQ((*loaded)->workspace_name(), "second");
  // The working copy that was locked keeps what it loaded.
  EXPECT_EQ(wc->operation_id(), op_of(1));
}

TEST_F(LocalWorkingCopyTest, DroppingTheLockedWorkingCopyWritesNothing) {
  auto wc = init();
  const FileStamp checkout = stamp(state_dir() / "checkout");
  const FileStamp tree_state = stamp(state_dir() / "tree_state");
  {
    auto locked = lock(*wc);
    locked->rename_workspace("other");
    // reset changes only memory here. Without finish, both records keep their stamps, and the lock
    // file is removed when the locked copy is destroyed.
    ASSERT_TRUE(locked->reset(commit({{"a", store_.file("a")}})));
  }
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "working_copy.lock"));
  EXPECT_EQ(stamp(state_dir() / "checkout"), checkout);
  EXPECT_EQ(stamp(state_dir() / "tree_state"), tree_state);
}

TEST_F(LocalWorkingCopyTest, ResetIsSavedAtFinish) {
  auto wc = init();
  auto locked = lock(*wc);
  const commit::Commit target = commit({{"dir/a", store_.file("a", true)}, {"link", store_.symlink("a")}});
  ASSERT_TRUE(locked->reset(target));
  auto finished = std::move(*locked).finish(op_of(2));
  ASSERT_TRUE(finished) << finished.error().message();

  auto loaded = load();
  ASSERT_TRUE(loaded);
  auto tree = (*loaded)->tree();
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)->tree_ids(), target.tree().tree_ids());
  auto* local = dynamic_cast<LocalWorkingCopy*>(loaded->get());
  ASSERT_NE(local, nullptr);
  // File states come back in path order, "dir/a" before "link".
  FileStates states = (*local->tree_state())->file_states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.at(0).first.as_internal_file_string(), "dir/a");
  // The test expects reset to record an executable regular file with no mtime, zero size and no
  // conflict.
  EXPECT_EQ(states.at(0).second, (FileState{FileType::normal(true), {}, 0, std::nullopt}));
  EXPECT_EQ(states.at(1).second.file_type, FileType::symlink());
}

TEST_F(LocalWorkingCopyTest, FinishAfterAFailedRecoverWritesNothing) {
  auto wc = init();
  auto first = lock(*wc);
  ASSERT_TRUE(first->reset(commit({{"a", store_.file("a")}})));
  auto recorded = std::move(*first).finish(op_of(2));
  ASSERT_TRUE(recorded);

  auto locked = lock(**recorded);
  const commit::Commit target = commit({{"b", store_.file("b")}});
  // Marking the target tree broken in the test backend makes reading it fail inside recover.
  store_.backend().broken.insert(target.tree().tree_ids().first().hex());
  auto recovered = locked->recover(target);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().kind, ResetError::Kind::kBackend);
  const FileStamp checkout = stamp(state_dir() / "checkout");
  const FileStamp tree_state = stamp(state_dir() / "tree_state");
  // recover emptied the in-memory tree without marking it dirty, so finish refuses and writes
  // neither record, though it still removes the lock file.
  auto finished = std::move(*locked).finish(op_of(3));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "Working copy state changed without being recorded");
  EXPECT_EQ(stamp(state_dir() / "checkout"), checkout);
  EXPECT_EQ(stamp(state_dir() / "tree_state"), tree_state);
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "working_copy.lock"));
}

// Another process holds the lock: start_mutation waits for it and then sees
// the checkout record that process wrote.
TEST_F(LocalWorkingCopyTest, StartMutationWaitsForAnotherProcess) {
  auto wc = init();
  // The parent takes the lock before forking, so the child's start_mutation blocks until the
  // parent's finish releases it.
  auto held = lock(*wc);
  int to_parent[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_parent[0]);
    auto locked = wc->start_mutation();
    // The answer is 'y' only if the child got the lock and saw the operation id the parent wrote
    // while holding it.
    const char answer = locked && (*locked)->old_operation_id() == op_of(2) ? 'y' : 'n';
    // Destroys the child's locked copy to release the lock, since _exit runs no destructors.
    if (locked) locked->reset();
    (void)::write(to_parent[1], &answer, 1);
    ::_exit(0);
  }
  ::close(to_parent[1]);
  // Finishing with a new operation id writes the checkout record and releases the lock, which
  // unblocks the child.
  auto finished = std::move(*held).finish(op_of(2));
  ASSERT_TRUE(finished);
  char answer = 0;
  // Reading the single answer byte waits until the child has made its check.
  ASSERT_EQ(::read(to_parent[0], &answer, 1), 1);
  ::close(to_parent[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "working_copy.lock"));
}

}  // namespace
}  // namespace vz_lib::local_working_copy
