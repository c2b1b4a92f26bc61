/*
 * Exercises SimpleOpStore against a fresh temporary directory in each test. The fixture creates
 * the operations and views subdirectories, loads the store over them, and offers helpers to count
 * directory entries, drop non-record files and build operations that are not yet stored. The tests
 * cover the root operation and view, which exist without files, and content-addressed writes that
 * repeat safely and are named by hex id. They also cover error kinds and messages for missing,
 * unreadable and unwritable records, prefix resolution over file names, and gc. Several tests
 * change the directories or file times directly to steer the store.
 */
#include "vz_lib/simple_op_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_temp_dir.h"

namespace vz_lib::simple_op_store {
namespace {

using op_store::CommitId;
using op_store::Operation;
using op_store::OperationId;
using op_store::OpStoreError;
using op_store::RefTarget;
using op_store::View;
using op_store::ViewId;
namespace fs = std::filesystem;
using Resolution = op_store::PrefixResolution<OperationId>;

// Wraps the raw bytes of a readable word as a commit id, so tests can name commits by short words.
CommitId store_cid(std::string_view bytes) { return CommitId::from_bytes(bytes); }

class SimpleOpStoreTest : public ::testing::Test {
 protected:
  // Both subdirectories must exist before load, since records are read from and written to them;
  // the commit id passed to load becomes the single head of the root view, as
  // RootRecordsNeedNoFiles checks.
  SimpleOpStoreTest() {
    fs::create_directories(dir_.path() / "operations");
    fs::create_directories(dir_.path() / "views");
    store_ = SimpleOpStore::load(dir_.path(), {store_cid("root-commit")});
  }
  // Counts every entry directly inside the subdirectory, whether or not it is a record,
  // subdirectories included; listing a missing subdirectory throws from directory_iterator.
  size_t count_files(std::string_view sub) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path() / sub), fs::directory_iterator()));
  }
  // Creates or truncates a file whose text is not a valid record, to show which names the store
  // counts or skips.
  void touch(std::string_view sub, const std::string& name) const {
    std::ofstream(dir_.path() / sub / name) << "not a message";
  }
  // Builds an operation without storing it: it reuses the root operation's view id and, when no
  // parents are given, has the root as its only parent.
  Operation op(std::string description, std::vector<OperationId> parents = {}) const {
    Operation o;
    o.view_id = store_->read_operation(store_->root_operation_id())->view_id;
    o.parents = parents.empty() ? std::vector<OperationId>{store_->root_operation_id()} : std::move(parents);
    o.metadata.description = std::move(description);
    return o;
  }

  // Declared before store_, so the temporary directory exists before the store loads and is
  // destroyed after it.
  testing::TestTempDir dir_;
  std::unique_ptr<SimpleOpStore> store_;
};

TEST_F(SimpleOpStoreTest, RootRecordsNeedNoFiles) {
  // With no operations directory, and garbage under the root view's file name, the root operation
  // and view must still read, so neither comes from a file.
  fs::remove_all(dir_.path() / "operations");
  // This name is the hex form of the root view id compared below, so a store that read the file
  // would fail.
  std::ofstream(dir_.path() / "views" / std::string(128, '0')) << "garbage";
  const OperationId root(std::vector<uint8_t>(64, 0));
  EXPECT_EQ(store_->root_operation_id(), root);
  auto op = store_->read_operation(root);
  ASSERT_TRUE(op);
  EXPECT_EQ(*op, Operation::make_root(ViewId(std::vector<uint8_t>(64, 0))));
  EXPECT_TRUE(op->parents.empty());
  // The root operation carries commit predecessors rather than leaving them unset.
  ASSERT_TRUE(op->commit_predecessors);
  auto view = store_->read_view(op->view_id);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->head_ids, std::unordered_set<CommitId>{store_cid("root-commit")});
  EXPECT_TRUE(view->git_head.is_absent());
  EXPECT_EQ(store_->name(), "simple_op_store");
}

TEST_F(SimpleOpStoreTest, RecordsRoundTripUnderTheirIds) {
  View view;
  view.head_ids = {store_cid("a"), store_cid("b"), store_cid("c")};
  view.local_bookmarks.emplace("main", RefTarget::normal(store_cid("a")));
  view.local_tags.emplace("gone", RefTarget::absent());
  view.remote_views["origin"].bookmarks.emplace("main", op_store::RemoteRef{RefTarget::normal(store_cid("b")), {}});
  // A conflicted target whose middle term is absent checks that merges with missing terms survive
  // the round trip.
  view.git_refs.emplace("refs/heads/x", RefTarget::from_merge(merge::Merge<RefTarget::Term>::from_vec(
                                            {store_cid("a"), std::nullopt, store_cid("c")})));
  view.git_head = RefTarget::normal(store_cid("a"));
  view.wc_commit_ids = {{"default", store_cid("a")}, {"other", store_cid("b")}};
  auto id = store_->write_view(view);
  ASSERT_TRUE(id);
  // Writing the same view again gives the same id and still a single file named by the id's hex,
  // because records are stored under an id derived from their content.
  EXPECT_EQ(*store_->write_view(view), *id);
  EXPECT_EQ(count_files("views"), 1u);
  EXPECT_TRUE(fs::exists(dir_.path() / "views" / id->hex()));
  EXPECT_EQ(*store_->read_view(*id), view);

  Operation o = op("first");
  o.view_id = *id;
  // An end time with an offset, an empty workspace name, an attribute with an empty value and
  // commit predecessors must all read back equal.
  o.metadata.end_time = {backend::MillisSinceEpoch{5}, -300};
  o.metadata.workspace_name = "";
  o.metadata.attributes = {{"k", "v"}, {"a", ""}};
  o.commit_predecessors = op_store::CommitPredecessors{{store_cid("c"), {store_cid("a"), store_cid("b")}}};
  auto op_id = store_->write_operation(o);
  ASSERT_TRUE(op_id);
  // Operations are also content-addressed: a second write gives the same id and no second file.
  EXPECT_EQ(*store_->write_operation(o), *op_id);
  EXPECT_EQ(count_files("operations"), 1u);
  EXPECT_EQ(*store_->read_operation(*op_id), o);
}

TEST_F(SimpleOpStoreTest, ReadAndWriteFailures) {
  const ViewId missing(std::vector<uint8_t>(64, 9));
  // A well-formed id with no file gives kObjectNotFound, and the error carries the hex id and
  // names the record type.
  auto not_found = store_->read_view(missing);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind, OpStoreError::Kind::kObjectNotFound);
  EXPECT_EQ(not_found.error().hash, missing.hex());
  EXPECT_EQ(not_found.error().message(), fmt::format("Object {} of type view not found", missing.hex()));

  // The file is created and then overwritten with bytes that do not parse; a present but
  // unreadable file gives kReadObject, not not-found.
  touch("views", missing.hex());
  std::ofstream(dir_.path() / "views" / missing.hex()) << "\xff\xff";
  auto garbage = store_->read_view(missing);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, OpStoreError::Kind::kReadObject);

  // Without the views directory the write fails; the outer error names the record type, and its
  // source names the directory that could not be reached.
  fs::remove_all(dir_.path() / "views");
  auto write = store_->write_view(View{});
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message(), "Could not write object of type view");
  ASSERT_NE(write.error().source, nullptr);
  EXPECT_EQ(write.error().source->message(), fmt::format("Cannot access {}", (dir_.path() / "views").string()));
}

TEST_F(SimpleOpStoreTest, FailedWriteLeavesNoTemporaryFile) {
  // A record whose final name is taken by a directory cannot be renamed.
  Operation o = op("blocked");
  // The final file name is worked out in advance from the operation's content digest, the same id
  // the store is expected to give it.
  const auto digest = content_hash::content_digest(o);
  const OperationId id(std::vector<uint8_t>(digest.begin(), digest.end()));
  // A non-empty directory at the final name makes the move into place fail.
  fs::create_directories(dir_.path() / "operations" / id.hex() / "x");
  auto write = store_->write_operation(o);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().kind, OpStoreError::Kind::kWriteObject);
  EXPECT_EQ(write.error().source->message(),
            fmt::format("Cannot access {}", (dir_.path() / "operations" / id.hex()).string()));
  // The only entry left is the blocking directory, so the temporary file written before the move
  // was removed on failure.
  EXPECT_EQ(count_files("operations"), 1u);
}

TEST_F(SimpleOpStoreTest, ResolvesOperationIdPrefixes) {
  const auto prefix = [](std::string_view hex) { return *op_store::HexPrefix::try_from_hex(hex); };
  const OperationId root = store_->root_operation_id();
  // With no record files, the empty prefix still resolves to the root, which is counted without a
  // file.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("")), Resolution::single_match(root));
  // A dot-prefixed name, a non-hex name and an odd-length hex name are all skipped when listing,
  // so "a" still matches nothing.
  touch("operations", ".tmpAbC123");
  touch("operations", "lock");
  touch("operations", "abc");
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("a")), Resolution::no_match());
  touch("operations", "ab");
  // A two-digit name counts as a one-byte id; its contents are never read, since the file holds no
  // valid record.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("a")),
            Resolution::single_match(OperationId(std::vector<uint8_t>{0xab})));
  // The root and "ab" together make the empty prefix ambiguous.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("")), Resolution::ambiguous_match());
  touch("operations", "0f" + std::string(126, '1'));
  // "0" also matches the root's hex, so it is ambiguous; the upper-case "0F" narrows to the new
  // file, so prefix letters match regardless of case.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("0")), Resolution::ambiguous_match());
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix("0F")),
            Resolution::single_match(*OperationId::try_from_hex("0f" + std::string(126, '1'))));

  // All 128 digits: decided by the file's existence, contents unread.
  const std::string full = "0f" + std::string(126, '1');
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix(full)),
            Resolution::single_match(*OperationId::try_from_hex(full)));
  // A full-length prefix with no file matches nothing, 128 zeros resolve to the root without a
  // file, and 129 digits are longer than any id.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix(std::string(128, '2'))), Resolution::no_match());
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix(std::string(128, '0'))), Resolution::single_match(root));
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix(std::string(129, '0'))), Resolution::no_match());

  fs::remove_all(dir_.path() / "operations");
  // A full-length prefix checks one name only, so the missing directory reads as no match; a
  // shorter prefix must list the directory and fails with the access error.
  EXPECT_EQ(*store_->resolve_operation_id_prefix(prefix(std::string(128, '3'))), Resolution::no_match());
  auto failed = store_->resolve_operation_id_prefix(prefix("1"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), fmt::format("Cannot access {}", (dir_.path() / "operations").string()));
}

// Sets a file's modification time to `t` seconds and `ns` nanoseconds.
void set_mtime(const fs::path& path, time_t t, long ns) {
  // Sets both access and modification times, following symlinks since the flags are 0; a failed
  // ASSERT returns from this helper only, not from the test.
  const timespec times[2] = {{t, ns}, {t, ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(SimpleOpStoreTest, GcKeepsReachableAndNewRecords) {
  View v1;
  v1.head_ids = {store_cid("1")};
  View v2;
  v2.head_ids = {store_cid("2")};
  View v3;
  v3.head_ids = {store_cid("3")};
  // a is the parent of b, lost and newer; only b is a head, so lost and newer are unreachable, and
  // newer shares a's view.
  Operation a = op("a");
  a.view_id = *store_->write_view(v1);
  const auto a_id = *store_->write_operation(a);
  Operation b = op("b", {a_id});
  b.view_id = *store_->write_view(v2);
  const auto b_id = *store_->write_operation(b);
  Operation lost = op("lost", {a_id});
  lost.view_id = *store_->write_view(v3);
  const auto lost_id = *store_->write_operation(lost);
  Operation newer = op("newer", {a_id});
  newer.view_id = a.view_id;
  const auto newer_id = *store_->write_operation(newer);
  touch("operations", ".tmpXXXXXX");
  touch("views", "lock");
  touch("views", "abc");

  const auto ops = dir_.path() / "operations";
  const auto views = dir_.path() / "views";
  // Every record file gets exactly the cutoff time, so only newer's extra nanosecond separates it.
  for (const auto& entry : fs::directory_iterator(ops)) set_mtime(entry.path(), 1000, 0);
  for (const auto& entry : fs::directory_iterator(views)) set_mtime(entry.path(), 1000, 0);
  set_mtime(ops / newer_id.hex(), 1000, 1);  // one nanosecond after the cutoff
  const auto cutoff = std::chrono::system_clock::time_point(std::chrono::seconds(1000));

  const std::vector<OperationId> heads{b_id};
  // a and b are kept as reachable from b, newer because its time is strictly after the cutoff,
  // while lost, at the cutoff itself, is deleted along with its view.
  ASSERT_TRUE(store_->gc(heads, cutoff));
  EXPECT_TRUE(fs::exists(ops / a_id.hex()));
  EXPECT_TRUE(fs::exists(ops / b_id.hex()));
  EXPECT_TRUE(fs::exists(ops / newer_id.hex()));
  EXPECT_FALSE(fs::exists(ops / lost_id.hex()));  // its time equals the cutoff
  EXPECT_FALSE(fs::exists(views / lost.view_id.hex()));
  EXPECT_TRUE(fs::exists(views / b.view_id.hex()));
  // Names that are not records are left untouched by gc.
  EXPECT_TRUE(fs::exists(ops / ".tmpXXXXXX"));
  EXPECT_TRUE(fs::exists(views / "lock"));
  EXPECT_TRUE(fs::exists(views / "abc"));
}

// An unreachable operation and its view are each judged by their own file's
// time: the operation's does not protect its view, nor the other way round.
TEST_F(SimpleOpStoreTest, GcJudgesViewsByTheirOwnFiles) {
  // "head" reuses the root's view id, so it writes no view file of its own.
  const auto head_id = *store_->write_operation(op("head"));
  const auto with_view = [&](const char* description, const char* head) {
    View view;
    view.head_ids = {store_cid(head)};
    Operation o = op(description);
    o.view_id = *store_->write_view(view);
    return std::pair(*store_->write_operation(o), o.view_id);
  };
  const auto [new_op, old_view] = with_view("new operation, old view", "1");
  const auto [old_op, new_view] = with_view("old operation, new view", "2");
  const auto ops = dir_.path() / "operations";
  const auto views = dir_.path() / "views";
  // Operation and view files get opposite ages around the 1000-second cutoff: 2000 is after it,
  // 500 before.
  set_mtime(ops / new_op.hex(), 2000, 0);
  set_mtime(views / old_view.hex(), 500, 0);
  set_mtime(ops / old_op.hex(), 500, 0);
  set_mtime(views / new_view.hex(), 2000, 0);

  const std::vector<OperationId> heads{head_id};
  ASSERT_TRUE(store_->gc(heads, std::chrono::system_clock::time_point(std::chrono::seconds(1000))));
  EXPECT_TRUE(fs::exists(ops / head_id.hex()));
  EXPECT_TRUE(fs::exists(ops / new_op.hex()));
  EXPECT_FALSE(fs::exists(views / old_view.hex()));
  EXPECT_FALSE(fs::exists(ops / old_op.hex()));
  EXPECT_TRUE(fs::exists(views / new_view.hex()));
  // What survived still reads; the operation whose view went reads too.
  EXPECT_TRUE(store_->read_operation(new_op));
  EXPECT_TRUE(store_->read_view(new_view));
}

TEST_F(SimpleOpStoreTest, GcFailures) {
  const auto cutoff = std::chrono::system_clock::now();
  // An empty head list is refused before anything is read.
  auto none = store_->gc({}, cutoff);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "gc needs at least one head operation");

  const auto a_id = *store_->write_operation(op("a"));
  const OperationId missing(std::vector<uint8_t>(64, 5));
  const std::vector<OperationId> heads{a_id, missing};
  // Every head must exist; the missing one is reported by its id.
  auto not_found = store_->gc(heads, cutoff);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message(), fmt::format("Object {} of type operation not found", missing.hex()));

  // Only the root is kept; the views directory is missing after the
  // operations have been pruned.
  fs::remove_all(dir_.path() / "views");
  const std::vector<OperationId> root{store_->root_operation_id()};
  // One hour past now puts a's file before the cutoff, so with the root as the only head it is
  // deleted; the operations directory is empty before pruning views fails.
  auto failed = store_->gc(root, cutoff + std::chrono::hours(1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), fmt::format("Cannot access {}", (dir_.path() / "views").string()));
  EXPECT_EQ(count_files("operations"), 0u);
}

}  // namespace
}  // namespace vz_lib::simple_op_store
