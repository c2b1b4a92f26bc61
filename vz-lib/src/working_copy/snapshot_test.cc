/*
 * End-to-end tests of snapshotting a local working copy. SnapshotTest initializes a working copy
 * in a temporary directory, with its state under .vz/working_copy. Its snapshot helper locks the
 * copy, snapshots with a chosen start-tracking matcher and size limit, and finishes the mutation.
 * tree_paths lists every file-level path of the resulting tree with its kind. The tests compare
 * the tracked set with what git add tracks. They also cover deletions and type changes, reserved
 * names, untracked and non-UTF-8 reports, forced tracking, ignored directories, the exec-bit and
 * line-ending settings, and read errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "testing/tree_fixture.h"
#include "util/child_process.h"
#include "vz_lib/file_util.h"
#include "vz_lib/gitignore.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/matchers.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {
namespace {

using op_store::OperationId;

using testing::write_file;

// Every file-level path of the tree with its kind.
std::map<std::string, std::string> tree_paths(const merged_tree::MergedTree& tree) {
  // Diffs the empty tree against the tree with tree entries left out, so each streamed entry is a
  // path the tree holds. An entry not resolved to a single value keeps the label conflict.
  matchers::EverythingMatcher everything;
  merged_tree::MergedTree empty = empty_tree(tree.store_ptr());
  auto stream = tree_diff::stream_without_trees(empty.diff_stream_internal(tree, everything));
  std::map<std::string, std::string> out;
  while (auto entry = stream->next()) {
    EXPECT_TRUE(entry->values);
    const auto& after = entry->values->after;
    std::string kind = "conflict";
    if (const auto* term = after.as_resolved(); term && *term) {
      switch ((*term)->kind()) {
        case backend::TreeValue::Kind::kFile:
          kind = (*term)->as_file()->executable ? "executable" : "file";
          break;
        case backend::TreeValue::Kind::kSymlink:
          kind = "symlink";
          break;
        default:
          kind = "other";
      }
    }
    out[std::string(entry->path.as_internal_file_string())] = kind;
  }
  return out;
}

class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest() {
    std::filesystem::create_directories(state_dir());
    // A fixed operation id of 64 bytes of 1 is used here and on every finish.
    auto wc = factory_.init_working_copy(store_.store(), root(), state_dir(), OperationId(std::vector<uint8_t>(64, 1)),
                                         "default", settings_);
    wc_ = std::move(*wc);
  }

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path state_dir() const { return dir_.path() / ".vz" / "working_copy"; }

  // Locks, snapshots with every new file tracked, and finishes.
  std::expected<std::pair<merged_tree::MergedTree, SnapshotStats>, SnapshotError> snapshot(
      uint64_t max_size = UINT64_MAX, const matchers::Matcher* start = nullptr) {
    matchers::EverythingMatcher everything;
    matchers::NothingMatcher nothing;
    // Force-tracking matches nothing. The start-tracking matcher defaults to everything, so any
    // new file within the size limit is tracked. Both matchers are locals that options refers to,
    // so they live until the snapshot returns.
    SnapshotOptions options{gitignore::GitIgnoreFile::empty(), start ? *start : everything, nothing, {}, max_size};
    // Finishing replaces wc_ whether or not the snapshot succeeded, so the next call can lock
    // again.
    auto locked = std::move(*wc_->start_mutation());
    auto result = locked->snapshot(options);
    wc_ = std::move(*std::move(*locked).finish(OperationId(std::vector<uint8_t>(64, 1))));
    return result;
  }
  std::map<std::string, std::string> snapshot_paths() {
    auto result = snapshot();
    // On failure the error is printed and an empty map is returned, so the caller's comparison
    // fails instead of crashing.
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? tree_paths(result->first) : std::map<std::string, std::string>{};
  }

  testing::NativeTestStore store_;
  testing::TestTempDir dir_;
  settings::UserSettings settings_ = testing::settings_with("working-copy.exec-bit-change = \"respect\"");
  LocalWorkingCopyFactory factory_;
  std::unique_ptr<working_copy::WorkingCopy> wc_;
};

// Inode of a path; the zeroed stat buffer yields 0 when stat fails.
ino_t inode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

TEST_F(SnapshotTest, TracksWhatGitAddsWithNestedIgnoreFiles) {
  write_file(root() / ".gitignore", "*.log\n/build/\n!keep.log\n");
  write_file(root() / "a.txt", "a");
  write_file(root() / "x.log", "x");
  write_file(root() / "keep.log", "k");
  write_file(root() / "build/out.bin", "b");
  write_file(root() / "src/build/inner.c", "i");
  write_file(root() / "src/.gitignore", "*.o\n!main.o\ngen/\n");
  write_file(root() / "src/main.c", "m");
  write_file(root() / "src/main.o", "o");
  write_file(root() / "src/util.o", "o");
  write_file(root() / "src/gen/g.c", "g");
  write_file(root() / "src/deep/er/file.txt", "d");
  write_file(root() / "docs/.gitignore", "");
  write_file(root() / "docs/x.log", "x");
  write_file(root() / "nested/inside.txt", "n");
  // nested becomes a repository of its own, with one empty commit.
  std::vector<std::string> nested = {"git", "-C", (root() / "nested").string(), "init", "-q"};
  ASSERT_TRUE(run_child(nested, ""));
  std::vector<std::string> nested_commit = {"git", "-C", (root() / "nested").string(), "-c", "user.name=t",
                                            "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x"};
  ASSERT_TRUE(run_child(nested_commit, ""));
  write_file(root() / "tool.sh", "#!/bin/sh\n");
  ::chmod((root() / "tool.sh").c_str(), 0755);
  std::filesystem::create_symlink("a.txt", root() / "link");
  std::filesystem::create_symlink("missing", root() / "dangling");
  // A FIFO is neither a file nor a symlink; the set comparison below shows neither tool tracks it.
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0644), 0);

  // The engine snapshots before the root git repository exists, so there is no root .git yet.
  auto engine = snapshot_paths();
  std::vector<std::string> tool = {"git", "-C", root().string(), "init", "-q"};
  ASSERT_TRUE(run_child(tool, ""));
  // git does not know the engine's own directory.
  write_file(root() / ".git/info/exclude", "/.vz/\n");
  std::vector<std::string> add = {"git", "-C", root().string(), "add", "-A"};
  auto added = run_child(add, "");
  ASSERT_TRUE(added && added->success()) << (added ? added->stderr_bytes : "");
  std::vector<std::string> ls = {"git", "-C", root().string(), "ls-files"};
  auto listed = run_child(ls, "");
  ASSERT_TRUE(listed);
  std::set<std::string> git_paths;
  std::stringstream lines(listed->stdout_bytes);
  for (std::string line; std::getline(lines, line);) git_paths.insert(line);
  // git records the nested repository as a link to it; the engine leaves it out.
  EXPECT_EQ(git_paths.erase("nested"), 1u);
  std::set<std::string> engine_paths;
  for (const auto& [path, kind] : engine) engine_paths.insert(path);
  // Equality shows both honor the same nested rules: the negated keep.log and main.o, the anchored
  // /build/ that spares src/build, gen/ under src, and the empty docs/.gitignore.
  EXPECT_EQ(engine_paths, git_paths);
  EXPECT_EQ(engine["tool.sh"], "executable");
  EXPECT_EQ(engine["link"], "symlink");
  // A dangling link is still tracked as a symlink.
  EXPECT_EQ(engine["dangling"], "symlink");
}

TEST_F(SnapshotTest, UnchangedFilesLeaveTheStateClean) {
  write_file(root() / "a/b.txt", "b");
  ASSERT_EQ(snapshot_paths().size(), 1u);
  // A snapshot that finds no change must leave the state file's inode as it was and report empty
  // stats.
  const ino_t before = inode(state_dir() / "tree_state");
  auto again = snapshot();
  ASSERT_TRUE(again);
  EXPECT_EQ(inode(state_dir() / "tree_state"), before);
  EXPECT_EQ(again->second, SnapshotStats{});
}

TEST_F(SnapshotTest, RecordsChangesAndDeletions) {
  write_file(root() / "keep.txt", "k");
  write_file(root() / "gone.txt", "g");
  write_file(root() / "dir/file", "f");
  write_file(root() / "becomes_dir", "x");
  // A plain file named .git is enough to make sub/nested a nested repository.
  write_file(root() / "sub/nested/.git", "gitdir: elsewhere");
  ASSERT_EQ(snapshot_paths().size(), 4u);  // sub/nested is a nested repository

  // One of each change: a deletion, a directory replaced by a file, a file replaced by a
  // directory, and changed content.
  std::filesystem::remove(root() / "gone.txt");
  std::filesystem::remove_all(root() / "dir");
  write_file(root() / "dir", "now a file");
  std::filesystem::remove(root() / "becomes_dir");
  write_file(root() / "becomes_dir/inner", "i");
  write_file(root() / "keep.txt", "changed");
  const std::map<std::string, std::string> expected = {
      {"keep.txt", "file"}, {"dir", "file"}, {"becomes_dir/inner", "file"}};
  EXPECT_EQ(snapshot_paths(), expected);
  auto* local = dynamic_cast<const LocalWorkingCopy*>(wc_.get());
  // The recorded states are kept in path order, matching the sorted merge in snapshot.
  FileStates states = (*local->tree_state())->file_states();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states.path_text(0), "becomes_dir/inner");
  EXPECT_EQ(states.path_text(1), "dir");
  EXPECT_EQ(states.path_text(2), "keep.txt");
}

TEST_F(SnapshotTest, ReservedNamesAreNeverTracked) {
  // A .vz file, a .git directory and a dangling .git link each keep their whole directory out, so
  // only top.txt remains.
  write_file(root() / "a/.vz", "x");
  write_file(root() / "a/file", "x");
  write_file(root() / "b/.git/config", "x");
  write_file(root() / "top.txt", "x");
  std::filesystem::create_directories(root() / "c");
  std::filesystem::create_symlink("nowhere", root() / "c/.git");
  write_file(root() / "c/file", "x");
  const std::map<std::string, std::string> expected = {{"top.txt", "file"}};
  EXPECT_EQ(snapshot_paths(), expected);
}

TEST_F(SnapshotTest, ReportsUntrackedAndNonUtf8Entries) {
  write_file(root() / "small", "12345");
  write_file(root() / "large", "123456");
  write_file(root() / "skip/me", "x");
  // A file name with a byte that is not valid UTF-8.
  write_file(root() / std::string("bad\xff name"), "x");
  // Only small and large may be tracked when new, and the size limit is 5 bytes.
  matchers::PrefixMatcher start(std::vector<RepoPathBuf>{*RepoPathBuf::from_internal_string("small"),
                                                         *RepoPathBuf::from_internal_string("large")});
  auto result = snapshot(5, &start);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(tree_paths(result->first), (std::map<std::string, std::string>{{"small", "file"}}));
  const auto& untracked = result->second.untracked_paths;
  ASSERT_EQ(untracked.size(), 2u);
  // 6 bytes against the limit of 5.
  EXPECT_EQ(untracked.at(*RepoPathBuf::from_internal_string("large")), UntrackedReason::file_too_large(6, 5));
  // Not matched by the start-tracking matcher, so left untracked.
  EXPECT_EQ(untracked.at(*RepoPathBuf::from_internal_string("skip/me")), UntrackedReason::file_not_auto_tracked());
  // The non-UTF-8 name is reported apart from the untracked paths, and the reported name holds the
  // raw bytes.
  ASSERT_EQ(result->second.non_utf8_names.size(), 1u);
  EXPECT_EQ(result->second.non_utf8_names.begin()->second, "bad\xff name");
}

TEST_F(SnapshotTest, ForcedPathsPassTheSizeLimitAndTheIgnoreRules) {
  write_file(root() / ".gitignore", "*.big\n");
  write_file(root() / "forced.big", "0123456789");
  write_file(root() / "other.big", "0123456789");
  write_file(root() / "large.txt", "0123456789");
  matchers::EverythingMatcher everything;
  matchers::FilesMatcher forced(std::vector<RepoPathBuf>{*RepoPathBuf::from_internal_string("forced.big")});
  // The limit is 5 bytes, and only forced.big is force-tracked.
  SnapshotOptions options{gitignore::GitIgnoreFile::empty(), everything, forced, {}, 5};
  auto locked = std::move(*wc_->start_mutation());
  // The lock is never finished here; it is released when it goes out of scope.
  auto result = locked->snapshot(options);
  ASSERT_TRUE(result) << result.error().message();
  // forced.big gets past both the *.big rule and the size limit. other.big is ignored and not
  // reported at all.
  EXPECT_EQ(tree_paths(result->first), (std::map<std::string, std::string>{{"forced.big", "file"}}));
  const auto& untracked = result->second.untracked_paths;
  ASSERT_EQ(untracked.size(), 2u);
  // The .gitignore itself, *.big plus a newline, is 6 bytes and so too large to track.
  EXPECT_EQ(untracked.at(*RepoPathBuf::from_internal_string(".gitignore")), UntrackedReason::file_too_large(6, 5));
  EXPECT_EQ(untracked.at(*RepoPathBuf::from_internal_string("large.txt")), UntrackedReason::file_too_large(10, 5));
}

TEST_F(SnapshotTest, ASymlinkTargetThatIsNotUtf8FailsTheSnapshot) {
  write_file(root() / "a.txt", "a");
  std::filesystem::create_symlink(std::string("bad\xff"), root() / "link");
  auto result = snapshot();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SnapshotError::Kind::kSymlinkTargetNotUtf8);
  // The message names the link's full path on disk.
  EXPECT_EQ(result.error().message(), "Target of symlink " + (root() / "link").string() + " is not valid UTF-8");
  // Nothing was recorded: a later snapshot still finds everything new.
  std::filesystem::remove(root() / "link");
  EXPECT_EQ(snapshot_paths(), (std::map<std::string, std::string>{{"a.txt", "file"}}));
}

TEST_F(SnapshotTest, RecordedFilesBelowAnIgnoredDirectoryAreStillSnapshotted) {
  write_file(root() / "out/tracked.txt", "one");
  // link_parent is still a real directory at this point.
  write_file(root() / "out/link_parent/f", "f");
  ASSERT_EQ(snapshot_paths().size(), 2u);
  // out/ becomes ignored only after its files were recorded.
  write_file(root() / ".gitignore", "out/\n");
  write_file(root() / "out/tracked.txt", "two");
  write_file(root() / "out/new.txt", "new");
  // A directory on the way became a link: the file is gone, not an error.
  std::filesystem::remove_all(root() / "out/link_parent");
  std::filesystem::create_symlink("/", root() / "out/link_parent");
  auto paths = snapshot_paths();
  const std::map<std::string, std::string> expected = {{".gitignore", "file"}, {"out/tracked.txt", "file"}};
  // The recorded file is snapshotted with its new content. The new file in the ignored directory
  // is not tracked, and the file below the replaced link is dropped.
  EXPECT_EQ(paths, expected);
}

TEST_F(SnapshotTest, ExecutableBitUnderTheIgnorePolicy) {
  settings_ = testing::settings_with("working-copy.exec-bit-change = \"ignore\"");
  // Removing the state file lets the copy be loaded afresh under the changed setting.
  std::filesystem::remove(state_dir() / "tree_state");
  wc_ = std::move(*factory_.load_working_copy(store_.store(), root(), state_dir(), settings_));
  write_file(root() / "tool", "x");
  ::chmod((root() / "tool").c_str(), 0755);
  // Under the ignore policy, a new executable file is stored as a plain file.
  EXPECT_EQ(snapshot_paths(), (std::map<std::string, std::string>{{"tool", "file"}}));
}

// Under "input" text files are stored with LF line endings and binary ones
// as they are; what decides is the first 8192 bytes of the file on disk,
// which the snapshot never changes.
TEST_F(SnapshotTest, InputConversionStoresTextWithLfAndBinaryUnchanged) {
  settings_ = testing::settings_with("working-copy.eol-conversion = \"input\"");
  std::filesystem::remove(state_dir() / "tree_state");
  wc_ = std::move(*factory_.load_working_copy(store_.store(), root(), state_dir(), settings_));
  // 8190 x bytes put the next two bytes at 8190 and 8191, the last two positions of the window.
  const std::string x8190(8190, 'x');
  // The NUL sits at byte 3 + 8997 = 9000, past the window, so the file counts as text and both
  // CRLFs become LF.
  const std::string nul_at_9000 = "a\r\n" + std::string(8997, 'y') + std::string(1, '\0') + "\r\n";
  // The lone CR sits at byte 3 + 9000 = 9003, past the window, so the CRLFs are converted and that
  // CR is kept.
  const std::string lone_cr_late = "a\r\n" + std::string(9000, 'z') + "\rb\r\n";
  struct Case {
    const char* path;
    std::string disk;
    std::string stored;
  };
  // Within the window, a NUL or a CR not followed by LF makes a file binary, stored byte for byte.
  // Otherwise each CRLF becomes LF, and a lone CR later in the file stays.
  const Case cases[] = {
      {"empty", "", ""},
      {"crlf.txt", "a\r\nb\r\n", "a\nb\n"},
      {"mixed.txt", "a\nb\r\nc", "a\nb\nc"},
      {"crlf-pairs", "\r\n\r\n", "\n\n"},
      {"lone-cr", "a\rb\r\n", "a\rb\r\n"},
      {"ends-in-cr", "a\r\n\r", "a\r\n\r"},
      {"nul", std::string("a\r\n\0b\r\n", 7), std::string("a\r\n\0b\r\n", 7)},
      // Byte 8191 is a CR whose LF lies outside the window: text.
      {"crlf-across-the-window", x8190 + "x\r\nb\r\n", x8190 + "x\nb\n"},
      // Bytes 8190 and 8191 are CRs: the window ends in a lone CR.
      {"cr-cr-at-the-window", x8190 + "\r\r\nb\r\n", x8190 + "\r\r\nb\r\n"},
      {"nul-after-the-window", nul_at_9000, "a\n" + std::string(8997, 'y') + std::string(1, '\0') + "\n"},
      {"lone-cr-after-the-window", lone_cr_late, "a\n" + std::string(9000, 'z') + "\rb\n"},
  };
  for (const auto& c : cases) write_file(root() / c.path, c.disk);
  auto result = snapshot();
  ASSERT_TRUE(result) << result.error().message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto value = result->first.path_value(*repo_path::RepoPath::from_internal_string(c.path));
    ASSERT_TRUE(value && value->as_resolved() && *value->as_resolved());
    const auto* file = (*value->as_resolved())->as_file();
    ASSERT_TRUE(file);
    // The stored bytes are read back from the store by the file's id.
    auto reader = store_.store()->read_file(*repo_path::RepoPath::from_internal_string(c.path), file->id);
    ASSERT_TRUE(reader);
    EXPECT_EQ(*file_util::read_all(**reader), c.stored);
    EXPECT_EQ(testing::read_bytes(root() / c.path), c.disk);
  }
}

TEST_F(SnapshotTest, AnUnreadableDirectoryFailsTheSnapshot) {
  write_file(root() / "locked/file", "x");
  ::chmod(root().c_str(), 0755);
  ::chmod((root() / "locked").c_str(), 0);
  matchers::EverythingMatcher everything;
  matchers::NothingMatcher nothing;
  SnapshotOptions options{gitignore::GitIgnoreFile::empty(), everything, nothing, {}, UINT64_MAX};
  auto locked = std::move(*wc_->start_mutation());
  // The snapshot runs in a child so that only the child drops privileges; the parent keeps the
  // rights it needs to restore the mode.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, which skips the destructors and exit handlers of the forked copy,
  // so the fixture is cleaned up only by the parent.
  if (child == 0) {
    // Without privileges the directory cannot be listed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto result = locked->snapshot(options);
    // Success means the snapshot failed with the read error of locked itself.
    const bool ok = !result && result.error().message() == "Failed to read directory " + (root() / "locked").string();
    ::_exit(ok ? 0 : 1);
  }
  // Waits for the child, then gives locked back its permissions so the temporary directory can be
  // removed.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod((root() / "locked").c_str(), 0755);
  // Exit code 0 is the expected failure; 1 is a wrong result and 2 a failed privilege drop.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vz_lib::local_working_copy
