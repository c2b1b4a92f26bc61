/*
 * Tests that TreeState loads, saves and rejects the tree state record kept at
 * state_dir()/tree_state. Each test uses a fixture holding a native test store, a temporary
 * directory and settings. Its load() either reads that file or, when the file is absent, writes
 * the empty record and returns it. Tests change the loaded state, save it, then load it again or
 * parse the raw protobuf to check what was written. The cases cover the legacy single-tree form,
 * broken records, a save into a missing directory and the encoding of the watchman clock.
 */
#include "working_copy/tree_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "testing/tree_fixture.h"

namespace vz_lib::local_working_copy {
namespace {

using testing::read_bytes;
using testing::write_bytes;

using backend::TreeId;

// Fixture shared by every test here; the working tree is dir_ itself and the state lives in its
// "state" subdirectory.
class TreeStateTest : public ::testing::Test {
 protected:
  TreeStateTest() {
    // Set before any load(), because load() passes settings_ to TreeState::load by reference on
    // each call.
    settings_.exec_change_setting = ExecChangeSetting::kRespect;
    // The state directory must exist up front; only the save test points elsewhere, at a directory
    // that is never created.
    std::filesystem::create_directories(state_dir());
  }
  std::filesystem::path state_dir() const { return dir_.path() / "state"; }
  // Each call opens the state afresh from disk, so a second load() sees whatever the previous
  // state saved.
  std::expected<TreeState, TreeStateError> load() {
    return TreeState::load(store_.store(), dir_.path(), state_dir(), settings_);
  }

  testing::NativeTestStore store_;
  testing::TestTempDir dir_;
  TreeStateSettings settings_;
};

TEST_F(TreeStateTest, MissingFileIsCreatedWithTheEmptyRecord) {
  auto state = load();
  ASSERT_TRUE(state) << state.error().message();
  // A state created from a missing file reports a zero own_mtime; only a load that read an
  // existing file fills it in.
  EXPECT_EQ(state->own_mtime().value, 0);
  EXPECT_EQ(state->tree().tree_ids(), merge::Merge<TreeId>::resolved(store_.store()->empty_tree_id()));
  EXPECT_TRUE(state->file_states().empty());
  EXPECT_EQ(state->sparse_patterns(), std::vector<RepoPathBuf>{RepoPathBuf::root()});

  // Sparse patterns with one empty prefix, the empty tree's id, the sorted flag.
  const std::string id(store_.store()->empty_tree_id().as_byte_view());
  // The id is 64 bytes, and the test's byte string depends on that length.
  ASSERT_EQ(id.size(), 64u);
  const std::string expected = std::string("\x1a\x02\x0a\x00", 4) + "\x2a\x40" + id + "\x30\x01";
  EXPECT_EQ(read_bytes(state_dir() / "tree_state"), expected);
  // 4 + 2 + 64 + 2 bytes gives 72, so the empty record is exactly the pieces listed above.
  EXPECT_EQ(expected.size(), 72u);

  // The file written by the first load now exists, so this load reads it and records a non-zero
  // modification time.
  auto again = load();
  ASSERT_TRUE(again);
  EXPECT_NE(again->own_mtime().value, 0);
}

TEST_F(TreeStateTest, RoundTripsEveryField) {
  auto state = load();
  ASSERT_TRUE(state);
  // Three distinct one-file trees, so a three-sided merge survives the round trip in order.
  const TreeId a = store_.tree({{"f", store_.file("a")}});
  const TreeId b = store_.tree({{"f", store_.file("b")}});
  const TreeId c = store_.tree({{"f", store_.file("c")}});
  state->set_tree(merged_tree::MergedTree(store_.store(), merge::Merge<TreeId>::from_vec({a, b, c}),
                                          *conflict_labels::ConflictLabels::from_vec({"left", "base", "right"})));
  // Clearing the patterns checks that an empty list stays empty on reload and is not replaced by
  // the root default.
  state->set_sparse_patterns({});
  state->mutable_file_states().merge_in(
      {{*RepoPathBuf::from_internal_string("f"), {FileType::normal(true), {-1500}, 5, MaterializedConflictData{7}}}},
      {});
  ASSERT_TRUE(state->save());

  auto back = load();
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->tree().tree_ids(), state->tree().tree_ids());
  EXPECT_EQ(back->tree().labels(), state->tree().labels());
  EXPECT_TRUE(back->sparse_patterns().empty());
  EXPECT_EQ(back->file_states().get(*repo_path::RepoPath::from_internal_string("f")),
            (FileState{FileType::normal(true), {-1500}, 5, MaterializedConflictData{7}}));

  // An unlabelled conflict writes no labels.
  back->set_tree(merged_tree::MergedTree(store_.store(), merge::Merge<TreeId>::from_vec({a, b, c}), {}));
  ASSERT_TRUE(back->save());
  pb::TreeState proto;
  ASSERT_TRUE(proto.ParseFromString(read_bytes(state_dir() / "tree_state")));
  // With no labels the repeated label field is absent rather than filled with empty strings, while
  // all three tree ids are kept.
  EXPECT_EQ(proto.conflict_labels_size(), 0);
  EXPECT_EQ(proto.tree_ids_size(), 3);
}

TEST_F(TreeStateTest, ReadsTheLegacyFormAndSkipsUnknownFields) {
  const TreeId tree = store_.tree({{"x", store_.file("x")}});
  pb::TreeState proto;
  // Only the legacy single-id field is set, with no tree_ids, which load() must accept as a
  // resolved tree.
  proto.set_legacy_tree_id(std::string(tree.as_byte_view()));
  auto* entry = proto.add_file_states();
  entry->set_path("x");
  entry->mutable_state()->set_file_type(3);
  // Unknown field 4 inside a file state and unknown field 8 at the top level must both be skipped
  // on read.
  entry->mutable_state()->GetReflection()->MutableUnknownFields(entry->mutable_state())->AddVarint(4, 1);
  proto.GetReflection()->MutableUnknownFields(&proto)->AddVarint(8, 1);
  write_bytes(state_dir() / "tree_state", proto.SerializeAsString());

  auto state = load();
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->tree().tree_ids(), merge::Merge<TreeId>::resolved(tree));
  EXPECT_FALSE(state->tree().labels().has_labels());
  EXPECT_EQ(state->sparse_patterns(), std::vector<RepoPathBuf>{RepoPathBuf::root()});
  // The raw file_type value 3 is read back as a non-executable normal file, as this assertion
  // requires.
  EXPECT_EQ(state->file_states().at(0).second.file_type, FileType::normal(false));
  ASSERT_TRUE(state->save());

  pb::TreeState saved;
  ASSERT_TRUE(saved.ParseFromString(read_bytes(state_dir() / "tree_state")));
  // Saving rewrites the legacy form: the id moves into tree_ids, the sorted flag is set and no
  // unknown fields are carried over.
  EXPECT_TRUE(saved.legacy_tree_id().empty());
  EXPECT_EQ(saved.tree_ids_size(), 1);
  EXPECT_TRUE(saved.is_file_states_sorted());
  EXPECT_EQ(saved.GetReflection()->GetUnknownFields(saved).field_count(), 0);
  EXPECT_EQ(saved.file_states(0).state().GetReflection()->GetUnknownFields(saved.file_states(0).state()).field_count(),
            0);
}

// Each case below is a serialized record that load() must reject with a decode error, leaving the
// file untouched.
TEST_F(TreeStateTest, BrokenRecordsAreDecodeErrors) {
  const std::string id(64, 'i');
  // Every case starts from a record with one 64-byte tree id and applies its own change on top.
  auto with = [&](auto change) {
    pb::TreeState proto;
    proto.add_tree_ids(id);
    change(proto);
    return proto.SerializeAsString();
  };
  // In order: two tree ids; three ids with two labels; a file state with no state; a sparse prefix
  // "a/"; a sorted flag over paths "b" then "a"; and raw bytes that are not built from a message.
  const std::string cases[] = {
      with([&](pb::TreeState& p) { p.add_tree_ids(id); }),
      with([&](pb::TreeState& p) {
        p.add_tree_ids(id);
        p.add_tree_ids(id);
        p.add_conflict_labels("a");
        p.add_conflict_labels("b");
      }),
      with([](pb::TreeState& p) { p.add_file_states()->set_path("a"); }),
      with([](pb::TreeState& p) { p.mutable_sparse_patterns()->add_prefixes("a/"); }),
      with([](pb::TreeState& p) {
        p.set_is_file_states_sorted(true);
        for (const char* name : {"b", "a"}) {
          auto* e = p.add_file_states();
          e->set_path(name);
          e->mutable_state();
        }
      }),
      std::string("\x2a\x05", 2),
  };
  for (const auto& bytes : cases) {
    write_bytes(state_dir() / "tree_state", bytes);
    auto state = load();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind, TreeStateError::Kind::kDecode);
    // The message names only the file; the detail is not part of message().
    EXPECT_EQ(state.error().message(), "Decoding tree state from " + (state_dir() / "tree_state").string());
    // A failed load must not overwrite the file with the empty record, as it does when the file is
    // missing.
    EXPECT_EQ(read_bytes(state_dir() / "tree_state"), bytes);
  }
}

// TreeState::empty writes nothing, so the failure only appears at save(), when the temporary file
// cannot be made in the missing directory.
TEST_F(TreeStateTest, SaveIntoAMissingDirectoryFails) {
  auto state = TreeState::empty(store_.store(), dir_.path(), dir_.path() / "gone", settings_);
  auto saved = state.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, TreeStateError::Kind::kWrite);
  EXPECT_EQ(saved.error().message(), "Writing tree state to temporary file " + (dir_.path() / "gone").string());
  // A failed save leaves own_mtime at zero.
  EXPECT_EQ(state.own_mtime().value, 0);
}

TEST_F(TreeStateTest, WatchmanClockRoundTrips) {
  // The empty string, integer zero and a non-empty string each decode back to an equal clock, so
  // none of them is confused with another.
  for (const WatchmanClock& clock : {WatchmanClock(std::string()), WatchmanClock(int64_t{0}), WatchmanClock("c:1")}) {
    TreeStateRecord record;
    record.watchman_clock = clock;
    auto back = decode_tree_state(encode_tree_state(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->watchman_clock, clock);
  }
}

}  // namespace
}  // namespace vz_lib::local_working_copy
