/*
 * Tests of TreeState::reset and TreeState::make_fsmonitor_matcher. ResetTest builds an empty
 * TreeState over a temporary directory, with the exec bit either respected or ignored. It writes
 * resolved trees to a native test store and reads back the state recorded for each path. The reset
 * tests check which paths keep their recorded state, which get a placeholder and which are
 * dropped, how sparse patterns and conflicts are handled, and that a backend failure leaves the
 * tree unchanged. The matcher test covers each filesystem-monitor setting.
 */
#include <gtest/gtest.h>

#include "testing/tree_fixture.h"
#include "vz_lib/matchers.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {
namespace {

using backend::TreeId;
using merged_tree::MergedTree;

class ResetTest : public ::testing::Test {
 protected:
  // Builds a fresh TreeState whose recorded tree is the empty tree, with the temporary directory
  // passed for both paths and the exec-bit policy chosen by the flag.
  TreeState state(bool respect_exec_bit) {
    TreeStateSettings settings;
    settings.exec_change_setting = respect_exec_bit ? ExecChangeSetting::kRespect : ExecChangeSetting::kIgnore;
    return TreeState::empty(store_.store(), dir_.path(), dir_.path(), settings);
  }
  // Writes one resolved tree to the store from (path, value) pairs and wraps it as an unlabeled
  // MergedTree.
  MergedTree tree(const std::vector<std::pair<std::string, backend::TreeValue>>& entries) {
    return MergedTree(store_.store(), merge::Merge<TreeId>::resolved(store_.tree(entries)),
                      conflict_labels::ConflictLabels::unlabeled());
  }
  // The recorded state at a path, or none; the path text is dereferenced unchecked, so it must be
  // a valid internal path.
  static std::optional<FileState> at(const TreeState& s, std::string_view path) {
    return s.file_states().get(*RepoPath::from_internal_string(path));
  }
  // The state reset leaves at a changed path: the given type, with the other fields empty or zero.
  static FileState placeholder(FileType type) { return FileState{type, {}, 0, std::nullopt}; }

  testing::NativeTestStore store_;
  testing::TestTempDir dir_;
};

TEST_F(ResetTest, ChangedPathsGetPlaceholders) {
  // Runs the same steps under both exec-bit policies; the streamed flag names the failing round.
  for (const bool respect : {true, false}) {
    TreeState s = state(respect);
    ASSERT_TRUE(s.reset(tree({{"kept", store_.file("k")}, {"gone", store_.file("g")}, {"exe", store_.file("e")}})));
    // Written states, as a checkout would leave them.
    s.mutable_file_states().merge_in({{*RepoPathBuf::from_internal_string("exe"),
                                       FileState{FileType::normal(true), {5}, 1, std::nullopt}},
                                      {*RepoPathBuf::from_internal_string("kept"),
                                       FileState{FileType::normal(false), {5}, 1, std::nullopt}}},
                                     {});
    // Against the first tree, kept is unchanged, gone is removed, exe gets new non-executable
    // content, and new and link are added.
    const MergedTree target = tree({{"kept", store_.file("k")},
                                    {"exe", store_.file("changed", false)},
                                    {"new", store_.file("n", true)},
                                    {"link", store_.symlink("kept")}});
    ASSERT_TRUE(s.reset(target));
    EXPECT_EQ(s.tree().tree_ids(), target.tree_ids());
    EXPECT_FALSE(at(s, "gone"));
    // An unchanged path keeps the state the checkout wrote, size included.
    EXPECT_EQ(at(s, "kept"), (FileState{FileType::normal(false), {5}, 1, std::nullopt})) << respect;
    // Ignored, the bit comes from the previous state; respected, from the tree.
    EXPECT_EQ(at(s, "exe"), placeholder(FileType::normal(!respect))) << respect;
    // A new path has no earlier state. Respected, the tree's executable bit gives true; ignored,
    // the bit falls back to false.
    EXPECT_EQ(at(s, "new"), placeholder(FileType::normal(respect))) << respect;
    EXPECT_EQ(at(s, "link"), placeholder(FileType::symlink()));
  }
}

TEST_F(ResetTest, AConflictGetsAPlainPlaceholderAndPathsOutsideTheSparsePatternsAreLeft) {
  TreeState s = state(true);
  s.set_sparse_patterns({*RepoPathBuf::from_internal_string("in")});
  // Three terms are given: in/f differs in each, and only the third has out/f.
  const MergedTree conflicted(store_.store(),
                              merge::Merge<TreeId>::from_vec({store_.tree({{"in/f", store_.file("a", true)}}),
                                                              store_.tree({{"in/f", store_.file("b")}}),
                                                              store_.tree({{"in/f", store_.file("c")},
                                                                           {"out/f", store_.file("o")}})}),
                              conflict_labels::ConflictLabels::unlabeled());
  ASSERT_TRUE(s.reset(conflicted));
  // The conflicted path gets a plain non-executable placeholder even though one term is
  // executable.
  EXPECT_EQ(at(s, "in/f"), placeholder(FileType::normal(false)));
  EXPECT_FALSE(at(s, "out/f"));
  // Only in/f is recorded, because out/ lies outside the sparse pattern.
  EXPECT_EQ(s.file_states().size(), 1u);
}

TEST_F(ResetTest, AFailedReadLeavesTheRecordAsItWas) {
  TreeState s = state(true);
  const MergedTree target = tree({{"a", store_.file("a")}});
  // Marks the target's tree id as unreadable in the test backend, so reading that tree fails.
  store_.backend().broken.insert(target.tree_ids().first().hex());
  auto reset = s.reset(target);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().kind, ResetError::Kind::kBackend);
  // The recorded tree is still the empty tree the state started with.
  EXPECT_EQ(s.tree().tree_ids(), merge::Merge<TreeId>::resolved(store_.store()->empty_tree_id()));
}

TEST_F(ResetTest, FilesystemMonitorMatchers) {
  TreeStateSettings settings;
  settings.exec_change_setting = ExecChangeSetting::kRespect;
  // Builds a state with the given monitor setting and returns its matcher result; settings is
  // shared, so each call overwrites the monitor of the previous one.
  auto matcher_for = [&](fsmonitor::FsmonitorSettings monitor) {
    settings.fsmonitor_settings = std::move(monitor);
    return TreeState::empty(store_.store(), dir_.path(), dir_.path(), settings).make_fsmonitor_matcher();
  };
  // No monitor gives no matcher, which snapshot takes as every path, and no clock.
  auto none = matcher_for(fsmonitor::FsmonitorNone{});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->matcher);
  EXPECT_FALSE(none->watchman_clock);

  // Watchman is configured but cannot be queried, so the call fails with a nested source error.
  auto watchman = matcher_for(fsmonitor::FsmonitorWatchman{true});
  ASSERT_FALSE(watchman);
  EXPECT_EQ(watchman.error().message(), "Failed to query the filesystem monitor");
  EXPECT_EQ(watchman.error().source()->message(),
            "Cannot query Watchman because vz was not compiled with the `watchman` feature (consider disabling "
            "`fsmonitor.backend`)");

  // An empty change list matches nothing, so the root reports nothing below it.
  auto empty = matcher_for(fsmonitor::FsmonitorTest{});
  ASSERT_TRUE(empty && empty->matcher);
  EXPECT_EQ(empty->matcher->visit(RepoPath::root()).kind, matchers::Visit::Kind::kNothingBelow);

  // Entries that from_relative_path rejects are skipped. a/.gitignore adds its directory a as a
  // prefix, while x.gitignore is not named .gitignore and stays a single file.
  auto test = matcher_for(fsmonitor::FsmonitorTest{{"a/.gitignore", "b/c.txt", "/abs", "../up", "x.gitignore"}});
  ASSERT_TRUE(test && test->matcher);
  auto matches = [&](std::string_view p) { return test->matcher->matches(*RepoPath::from_internal_string(p)); };
  EXPECT_TRUE(matches("a/.gitignore"));
  // Matched through the a prefix, not through the file list.
  EXPECT_TRUE(matches("a/deep/file"));
  EXPECT_TRUE(matches("b/c.txt"));
  EXPECT_TRUE(matches("x.gitignore"));
  EXPECT_FALSE(matches("b/other"));
  // x is not a prefix: x.gitignore contributes only itself.
  EXPECT_FALSE(matches("x/y"));
  EXPECT_FALSE(test->watchman_clock);

  // A root .gitignore yields the root path as a prefix, and that prefix matches every path.
  auto top = matcher_for(fsmonitor::FsmonitorTest{{".gitignore"}});
  ASSERT_TRUE(top && top->matcher);
  EXPECT_TRUE(top->matcher->matches(*RepoPath::from_internal_string("any/thing")));
}

}  // namespace
}  // namespace vz_lib::local_working_copy
