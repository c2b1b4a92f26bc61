/*
 * Drives LocalWorkingCopy checkouts end to end. Each test builds commits in a test store, checks
 * them out through a locked mutation, then inspects the files on disk, their modes, the recorded
 * file states and the returned CheckoutStats. The CheckoutTest fixture creates the working copy in
 * a temporary directory, with its state under .vz/working_copy. After every mutation it replaces
 * wc_ with the copy returned by finish, so state() and snapshot_changes() read what the latest
 * mutation left. Separate fixtures use a git-backed store to place submodules, and settings that
 * convert line endings and ignore the executable bit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "testing/git_test_repo.h"
#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "testing/tree_fixture.h"
#include "vz_lib/commit.h"
#include "vz_lib/gitignore.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/matchers.h"
#include "vz_lib/store.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {
namespace {

using op_store::OperationId;
using Entries = std::vector<std::pair<std::string, backend::TreeValue>>;

using testing::read_bytes;
using testing::write_file;

// lstat reports a symlink's own mode rather than its target's. The mask keeps only the permission,
// setuid, setgid and sticky bits, dropping the file type.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// One fixed 64-byte operation id, used at init and for every finish.
OperationId op() { return OperationId(std::vector<uint8_t>(64, 1)); }

class CheckoutTest : public ::testing::Test {
 protected:
  // By default executable-bit changes are respected; the 0755 check on bin/tool relies on that.
  CheckoutTest() : CheckoutTest("working-copy.exec-bit-change = \"respect\"") {}
  explicit CheckoutTest(std::string_view config) : settings_(testing::settings_with(config)) {
    // The state directory must exist before init_working_copy is called.
    std::filesystem::create_directories(state_dir());
    wc_ = std::move(*factory_.init_working_copy(store_.store(), root(), state_dir(), op(), "default", settings_));
  }

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path state_dir() const { return dir_.path() / ".vz" / "working_copy"; }

  commit::Commit commit_of(merge::Merge<backend::TreeId> tree_ids,
                           merge::Merge<std::string> labels = merge::Merge<std::string>::resolved("")) {
    backend::Commit c;
    c.parents.push_back(store_.store()->root_commit_id());
    c.root_tree = std::move(tree_ids);
    c.conflict_labels = std::move(labels);
    // The running counter gives each commit written by one fixture its own change id, even when
    // two commits share a tree.
    c.change_id = backend::ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(++commits_)));
    return *store_.store()->write_commit(c, nullptr);
  }
  commit::Commit commit(const Entries& entries) {
    return commit_of(merge::Merge<backend::TreeId>::resolved(store_.tree(entries)));
  }

  std::expected<CheckoutStats, CheckoutError> check_out(const commit::Commit& commit) {
    // Lock, run, then always finish, even when check_out failed, so the next call can lock again.
    // The stats or the error are returned as they came.
    auto locked = std::move(*wc_->start_mutation());
    auto stats = locked->check_out(commit);
    wc_ = std::move(*std::move(*locked).finish(op()));
    return stats;
  }
  std::expected<CheckoutStats, CheckoutError> set_sparse(std::vector<std::string> patterns) {
    std::vector<RepoPathBuf> paths;
    for (auto& p : patterns) paths.push_back(*RepoPathBuf::from_internal_string(p));
    auto locked = std::move(*wc_->start_mutation());
    auto stats = locked->set_sparse_patterns(std::move(paths));
    wc_ = std::move(*std::move(*locked).finish(op()));
    return stats;
  }
  // Whether a snapshot finds anything to record.
  bool snapshot_changes() {
    matchers::EverythingMatcher everything;
    matchers::NothingMatcher nothing;
    // No ignore rules, every path matched, nothing force-tracked, and UINT64_MAX in the last
    // field.
    SnapshotOptions options{gitignore::GitIgnoreFile::empty(), everything, nothing, {}, UINT64_MAX};
    auto locked = std::move(*wc_->start_mutation());
    auto before = locked->old_tree();
    auto result = locked->snapshot(options);
    EXPECT_TRUE(result) << result.error().message();
    // A change means the tree ids and conflict labels differ between the tree before the snapshot
    // and the one it produced. A failed snapshot counts as no change.
    const bool changed = result && result->first.tree_ids_and_labels() != before.tree_ids_and_labels();
    wc_ = std::move(*std::move(*locked).finish(op()));
    return changed;
  }
  // Reaches the LocalWorkingCopy behind wc_; a reference dynamic_cast throws std::bad_cast if wc_
  // holds another type.
  const TreeState& state() { return **dynamic_cast<const LocalWorkingCopy&>(*wc_).tree_state(); }

  testing::NativeTestStore store_;
  testing::TestTempDir dir_;
  settings::UserSettings settings_;
  LocalWorkingCopyFactory factory_;
  std::unique_ptr<working_copy::WorkingCopy> wc_;
  int commits_ = 0;
};

TEST_F(CheckoutTest, WritesTheTreeAndASnapshotFindsNothingNew) {
  ::umask(022);
  const auto first = commit({{"a.txt", store_.file("a\n")},
                             {"bin/tool", store_.file("#!/bin/sh\n", true)},
                             {"deep/er/f", store_.file("f")},
                             {"link", store_.symlink("a.txt")}});
  auto stats = check_out(first);
  ASSERT_TRUE(stats) << stats.error().message();
  // Four new entries written into an empty root, and nothing else counted.
  EXPECT_EQ(*stats, (CheckoutStats{0, 4, 0, 0}));
  EXPECT_EQ(read_bytes(root() / "a.txt"), "a\n");
  // Under umask 022 a plain file is written as 0644 and an executable one as 0755.
  EXPECT_EQ(mode_of(root() / "a.txt"), 0644u);
  EXPECT_EQ(mode_of(root() / "bin/tool"), 0755u);
  EXPECT_EQ(std::filesystem::read_symlink(root() / "link"), "a.txt");
  EXPECT_EQ(state().file_states().size(), 4u);
  EXPECT_FALSE(snapshot_changes());

  // The same tree again changes nothing.
  auto again = check_out(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, CheckoutStats{});

  // An untracked file sitting where the next tree adds new.txt.
  write_file(root() / "new.txt", "untracked");
  const auto second = commit({{"a.txt", store_.file("changed\n")}, {"new.txt", store_.file("from tree")}});
  auto next = check_out(second);
  ASSERT_TRUE(next) << next.error().message();
  // Relative to the first tree: a.txt changes, three paths (bin/tool, deep/er/f and link) go, and
  // new.txt is skipped because the untracked file already occupies it.
  EXPECT_EQ(*next, (CheckoutStats{1, 1, 3, 1}));
  EXPECT_EQ(read_bytes(root() / "a.txt"), "changed\n");
  EXPECT_EQ(read_bytes(root() / "new.txt"), "untracked");
  // Directories emptied by the removals are removed as well.
  EXPECT_FALSE(std::filesystem::exists(root() / "deep"));
  EXPECT_FALSE(std::filesystem::exists(root() / "bin"));
  EXPECT_FALSE(std::filesystem::exists(root() / "link"));
  auto skipped = state().file_states().get(*RepoPath::from_internal_string("new.txt"));
  ASSERT_TRUE(skipped);
  // The skipped path is still recorded, but with mtime 0 rather than the disk file's time.
  EXPECT_EQ(skipped->mtime.value, 0);
}

TEST_F(CheckoutTest, ReservedNamesAreRefusedAtAnyDepth) {
  // The reserved component appears at the top level and at two deeper levels. Each checkout must
  // fail with kReservedPath and must create nothing, not even parent directories.
  for (const char* path : {".git/config", "sub/.vz/x", "sub/deeper/.git"}) {
    auto stats = check_out(commit({{path, store_.file("x")}}));
    ASSERT_FALSE(stats) << path;
    EXPECT_EQ(stats.error().kind, CheckoutError::Kind::kReservedPath) << path;
    EXPECT_FALSE(std::filesystem::exists(root() / path)) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(root() / ".git"));
  EXPECT_FALSE(std::filesystem::exists(root() / "sub/.vz"));
  EXPECT_FALSE(std::filesystem::exists(root() / "sub/deeper/.git"));
  // The failed checkouts leave no recorded file states.
  EXPECT_TRUE(state().file_states().empty());
}

TEST_F(CheckoutTest, AHardLinkToGitIsNeverRemoved) {
  ASSERT_TRUE(check_out(commit({{"tracked", store_.file("t")}})));
  std::filesystem::remove(root() / "tracked");
  write_file(root() / ".git", "gitdir: x\n");
  // tracked becomes a hard link to the .git file. Checking out an empty tree would remove tracked,
  // so the checkout must refuse, naming .git, and keep the file.
  std::filesystem::create_hard_link(root() / ".git", root() / "tracked");
  auto stats = check_out(commit({}));
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().kind, CheckoutError::Kind::kReservedPath);
  EXPECT_EQ(stats.error().reserved_name, ".git");
  EXPECT_TRUE(std::filesystem::exists(root() / "tracked"));
}

TEST_F(CheckoutTest, NothingIsWrittenThroughALinkedParent) {
  ASSERT_TRUE(check_out(commit({{"dir/a", store_.file("a")}})));
  std::filesystem::remove_all(root() / "dir");
  std::filesystem::create_directories(root() / "elsewhere");
  // dir is replaced by a symlink to elsewhere. Updating dir/a must be counted as skipped, and no
  // file may appear at elsewhere/a.
  std::filesystem::create_directory_symlink("elsewhere", root() / "dir");
  auto stats = check_out(commit({{"dir/a", store_.file("b")}}));
  ASSERT_TRUE(stats) << stats.error().message();
  EXPECT_EQ(stats->files_skipped, 1u);
  EXPECT_FALSE(std::filesystem::exists(root() / "elsewhere/a"));
}

TEST_F(CheckoutTest, ConflictsAreWrittenWithMarkersAndReadBack) {
  const auto base = store_.tree({{"f", store_.file("line\n")}});
  const auto left = store_.tree({{"f", store_.file("left\n")}});
  const auto right = store_.tree({{"f", store_.file("right\n")}});
  // A conflicted root tree built from three trees that differ only in the content of f.
  const auto conflicted = commit_of(merge::Merge<backend::TreeId>::from_vec({left, base, right}));
  ASSERT_TRUE(check_out(conflicted));
  const std::string text = read_bytes(root() / "f");
  EXPECT_NE(text.find("<<<<<<<"), std::string::npos) << text;
  auto recorded = state().file_states().get(*RepoPath::from_internal_string("f"));
  ASSERT_TRUE(recorded && recorded->materialized_conflict_data);
  // The recorded state keeps the marker length that was used when the file was written.
  EXPECT_EQ(recorded->materialized_conflict_data->conflict_marker_len, 7u);
  // Read back unchanged, the conflict stays; resolved by hand, it resolves.
  EXPECT_FALSE(snapshot_changes());
  write_file(root() / "f", "merged\n");
  EXPECT_TRUE(snapshot_changes());
  // After the hand edit, the snapshot records a resolved tree.
  EXPECT_TRUE((*wc_->tree())->tree_ids().is_resolved());
}

// A git submodule is never checked out: its place gets an empty directory
// and the user a notice. The engine prints nothing itself: the notice goes
// to the sink the working copy was made with (through every locked copy of
// it), and nowhere without one. The submodules sit in the git object store,
// the one store that can hold them.
class SubmoduleCheckoutTest : public ::testing::Test {
 protected:
  // The store sits on a sha1 git test repository. The state directory is created before any
  // working copy is made.
  SubmoduleCheckoutTest() : store_(store::Store::create(git_.load(), signing::Signer(), {})) {
    std::filesystem::create_directories(state_dir());
  }

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path state_dir() const { return dir_.path() / ".vz" / "working_copy"; }
  std::unique_ptr<working_copy::WorkingCopy> working_copy(NoticeSink notices) {
    // Each call makes a fresh working copy over the same root and state directory, with the given
    // sink, empty ignore settings and the fixed operation id.
    return std::move(*LocalWorkingCopyFactory().init_working_copy(store_, root(), state_dir(), op(), "default",
                                                                  testing::settings_with(""), std::move(notices)));
  }
  // A commit whose tree holds the file "a.txt" and the submodule "sub" at
  // a commit named by `n`.
  commit::Commit commit(uint8_t n) {
    MemoryReader content("a\n");
    // The file content is written through the backend first. The entries are then listed in sorted
    // name order, a.txt before sub.
    auto file = store_->backend().write_file(RepoPath::root(), content);
    std::vector<backend::Tree::Entry> entries;
    entries.emplace_back(*repo_path::RepoPathComponentBuf::from_text("a.txt"), backend::TreeValue::file(*file, false));
    entries.emplace_back(*repo_path::RepoPathComponentBuf::from_text("sub"),
                         backend::TreeValue::git_submodule(backend::CommitId(std::vector<uint8_t>(20, n))));
    auto tree = store_->write_tree(RepoPathBuf::root(), backend::Tree::from_sorted_entries(std::move(entries)));
    backend::Commit c;
    c.parents.push_back(store_->root_commit_id());
    c.root_tree = merge::Merge<backend::TreeId>::resolved(tree->id());
    c.change_id = backend::ChangeId(std::vector<uint8_t>(16, n));
    c.author = c.committer = {"Author", "author@example.com", {{1700000000000}, 0}};
    return *store_->write_commit(c, nullptr);
  }

  testing::TestTempDir dir_;
  git_backend::testing::GitTestRepo git_{"sha1"};
  std::shared_ptr<const store::Store> store_;
};

TEST_F(SubmoduleCheckoutTest, CheckoutAndResetHandTheirNoticeToTheSink) {
  std::vector<std::string> notices;
  auto wc = working_copy([&](std::string_view line) { notices.emplace_back(line); });
  auto locked = std::move(*wc->start_mutation());
  // One locked copy serves three operations: a checkout, a checkout at another commit, and a
  // reset. Each one must send the notice once, giving three in all.
  auto placed = locked->check_out(commit(1));
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(notices, std::vector<std::string>{"ignoring git submodule at \"sub\""});
  EXPECT_EQ(read_bytes(root() / "a.txt"), "a\n");
  EXPECT_TRUE(std::filesystem::is_directory(root() / "sub"));
  EXPECT_TRUE(std::filesystem::is_empty(root() / "sub"));

  // At another commit the submodule's directory stays as it is.
  write_file(root() / "sub" / "inside", "the submodule's own");
  auto moved = locked->check_out(commit(2));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(read_bytes(root() / "sub" / "inside"), "the submodule's own");
  // The reset also leaves the submodule directory alone and sends its own notice.
  auto reset = locked->reset(commit(3));
  ASSERT_TRUE(reset) << reset.error().message();
  EXPECT_EQ(notices, std::vector<std::string>(3, "ignoring git submodule at \"sub\""));
}

TEST_F(SubmoduleCheckoutTest, WithoutASinkNothingIsPrinted) {
  // Without a sink, checkout and reset still succeed and still place the directory, but nothing
  // reaches stderr.
  auto wc = working_copy({});
  auto locked = std::move(*wc->start_mutation());
  ::testing::internal::CaptureStderr();
  const bool placed = locked->check_out(commit(1)).has_value();
  const bool reset = locked->reset(commit(2)).has_value();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(placed && reset);
  EXPECT_TRUE(std::filesystem::is_directory(root() / "sub"));
}

TEST_F(CheckoutTest, SparsePatternsWriteAndRemoveFiles) {
  ASSERT_TRUE(check_out(commit({{"a/1", store_.file("1")}, {"b/2", store_.file("2")}, {"c", store_.file("3")}})));
  // Per these checks, a pattern keeps the paths under it: "a" keeps only a/1 and removes b/2 and
  // c.
  auto narrowed = set_sparse({"a"});
  ASSERT_TRUE(narrowed) << narrowed.error().message();
  EXPECT_EQ(*narrowed, (CheckoutStats{0, 0, 2, 0}));
  EXPECT_TRUE(std::filesystem::exists(root() / "a/1"));
  EXPECT_FALSE(std::filesystem::exists(root() / "b"));
  EXPECT_FALSE(std::filesystem::exists(root() / "c"));
  EXPECT_EQ(state().file_states().size(), 1u);

  // Setting the same patterns again leaves the files as they are and reports zero counts.
  auto same = set_sparse({"a"});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, CheckoutStats{});

  // The empty pattern covers every path, so b/2 and c are written back.
  auto widened = set_sparse({""});
  ASSERT_TRUE(widened) << widened.error().message();
  EXPECT_EQ(*widened, (CheckoutStats{0, 2, 0, 0}));
  EXPECT_EQ(read_bytes(root() / "b/2"), "2");

  // An empty pattern list keeps nothing: all three files go, the recorded states empty out, and
  // the stored pattern list becomes empty.
  auto none = set_sparse({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->files_removed, 3u);
  EXPECT_TRUE(state().file_states().empty());
  EXPECT_TRUE((*wc_->sparse_patterns())->empty());
}

// Line endings converted both ways, and the executable bit on disk left to
// the working copy.
class ConvertingCheckoutTest : public CheckoutTest {
 protected:
  // Line endings converted both on checkout and on snapshot, with executable-bit changes ignored.
  ConvertingCheckoutTest()
      : CheckoutTest("working-copy.eol-conversion = \"input-output\"\nworking-copy.exec-bit-change = \"ignore\"") {}
};

TEST_F(ConvertingCheckoutTest, TextGetsCrlfOnDiskAndReadsBackUnchanged) {
  ::umask(022);
  // Contains a NUL byte; the test expects it written byte for byte, its LFs included.
  const std::string binary("a\nb\0c\n", 7);
  ASSERT_TRUE(check_out(commit({{"text.txt", store_.file("one\ntwo\n")}, {"data.bin", store_.file(binary)}})));
  EXPECT_EQ(read_bytes(root() / "text.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(read_bytes(root() / "data.bin"), binary);
  // Reading the CRLF text back yields the stored LF content, so nothing changes.
  EXPECT_FALSE(snapshot_changes());

  // Edited on disk with CRLF, stored with LF.
  write_file(root() / "text.txt", "one\r\nthree\r\n");
  EXPECT_TRUE(snapshot_changes());
  const auto tree = *wc_->tree();
  auto value = tree->path_value(*RepoPath::from_internal_string("text.txt"));
  ASSERT_TRUE(value && value->as_resolved() && *value->as_resolved());
  const auto& file = *(*value->as_resolved())->as_file();
  auto reader = store_.store()->read_file(*RepoPath::from_internal_string("text.txt"), file.id);
  ASSERT_TRUE(reader);
  auto stored = file_util::read_all(**reader);
  ASSERT_TRUE(stored);
  // The CRLF lines on disk are stored with LF endings.
  EXPECT_EQ(*stored, "one\nthree\n");
}

TEST_F(ConvertingCheckoutTest, TheExecutableBitOnDiskFollowsTheRecordedStateNotTheTree) {
  ::umask(022);
  ASSERT_TRUE(check_out(commit({{"tool", store_.file("v1\n", true)}, {"plain", store_.file("p\n")}})));
  // No recorded state yet: written without the bit whatever the tree says.
  EXPECT_EQ(mode_of(root() / "tool"), 0644u);
  EXPECT_EQ(mode_of(root() / "plain"), 0644u);

  // Made executable by hand and recorded; the tree's bit is kept.
  ASSERT_EQ(::chmod((root() / "plain").c_str(), 0755), 0);
  // The chmod alone makes no change to the tree, since the bit is ignored.
  EXPECT_FALSE(snapshot_changes());
  ASSERT_TRUE(check_out(commit({{"tool", store_.file("v2\n", true)}, {"plain", store_.file("p2\n")}})));
  // On the next checkout plain keeps 0755, and tool stays 0644 although its content was rewritten.
  EXPECT_EQ(mode_of(root() / "plain"), 0755u);
  EXPECT_EQ(mode_of(root() / "tool"), 0644u);
}

}  // namespace
}  // namespace vz_lib::local_working_copy
