/*
 * Runs the loaders against real git repositories built with GitRepo and against an engine
 * workspace, and checks what each load yields: statuses by existence, decoded texts and kept
 * bytes, binary detection, path filters, errors, and that a load reads the commits its references
 * named when it began. describe turns a result into one string per file, or one error line, so
 * each expectation compares a whole load as a list in the repository's path order. ScopedCwd moves
 * the process so a test can show that where it runs does not matter.
 */
#include "command/diff/local_diffs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "command/diff/diff_refs.h"
#include "command/diff/options_for_tests.h"
#include "support/git_repo.h"
#include "vcs/open_test_repo.h"
#include "vcs/vz_test_workspace.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
namespace cr = commit_reference;
using testing::GitRepo;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// "path status old|new" per file, binary files marked "(bin)"; a failed
// load is the one line "error: {message}".
std::vector<std::string> describe(const std::expected<std::vector<FileDiff>, VcsError>& files) {
  // A failed load yields a single entry, so a test checks an error with the same list matchers it
  // uses for files.
  if (!files) return {"error: " + files.error().message()};
  std::vector<std::string> out;
  for (const FileDiff& f : *files) {
    static constexpr const char* kStatus[] = {"A", "M", "D"};
    // An absent side shows as empty text, so a deleted file reads "gone\n|" and an added one
    // "|new\n"; binary files show only "(bin)".
    out.push_back(f.path + " " + kStatus[static_cast<int>(f.status)] + " " +
                  (f.is_binary ? std::string("(bin)") : f.old_content + "|" + f.new_content));
  }
  return out;
}

// Changes the current directory for the length of a scope.
class ScopedCwd {
 public:
  // The directory is saved before the change and restored in the destructor, so it comes back
  // however the scope ends.
  explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(LocalDiffs, WorkingTreeStatusesFollowExistence) {
  GitRepo repo;
  repo.write("modified.txt", "one\n");
  repo.write("deleted.txt", "gone\n");
  repo.write("emptied.txt", "content\n");
  repo.write("latin1.txt", "old\n");
  repo.commit_all("base");
  repo.write("modified.txt", "two\n");
  repo.remove("deleted.txt");
  repo.write("emptied.txt", "");
  repo.write("latin1.txt", "caf\xe9\n");
  repo.write("new-empty.txt", "");
  repo.write("untracked/dir/new.txt", "new\n");
  auto git = open_test_repo(repo);

  // emptied.txt exists on both sides and so is Modified with empty new text, while new-empty.txt
  // exists only on disk and is Added with both texts empty; the stray byte in latin1.txt is not
  // valid UTF-8 and decodes to U+FFFD, and the untracked file in new directories is listed by its
  // full path.
  EXPECT_THAT(describe(load_file_diffs(DiffOptions{}, *git)),
              ElementsAre("deleted.txt D gone\n|", "emptied.txt M content\n|",
                          "latin1.txt M old\n|caf\xef\xbf\xbd\n", "modified.txt M one\n|two\n",
                          "new-empty.txt A |", "untracked/dir/new.txt A |new\n"));
}

TEST(LocalDiffs, BytesThatAreNotUtf8AreKeptBesideTheirText) {
  GitRepo repo;
  repo.write("latin1.txt", "caf\xe9\n");
  repo.write("plain.txt", "a\n");
  repo.commit_all("base");
  repo.write("latin1.txt", "caf\xe8\n");
  repo.write("plain.txt", "b\n");
  auto git = open_test_repo(repo);
  // value() ends the test with an exception if the load fails, before any index is read.
  const auto files = load_file_diffs(DiffOptions{}, *git).value();
  ASSERT_EQ(files.size(), 2u);
  // The two texts decode alike; the bytes tell the change.
  EXPECT_EQ(files[0].old_content, files[0].new_content);
  EXPECT_EQ(files[0].old_bytes, "caf\xe9\n");
  EXPECT_EQ(files[0].new_bytes, "caf\xe8\n");
  // plain.txt is valid UTF-8 on both sides, so no bytes are kept for it.
  EXPECT_EQ(files[1].old_bytes, std::nullopt);
  EXPECT_EQ(files[1].new_bytes, std::nullopt);
}

TEST(LocalDiffs, AStoreThatCannotBeReadIsTheLoadsError) {
  GitRepo repo;
  repo.write("a.txt", "old\n");
  repo.commit_all("base");
  repo.write("a.txt", "new\n");
  // The id of the committed a.txt, whose loose object git stores under a directory named by the
  // id's first two characters and a file named by the rest.
  const std::string blob = repo.rev_parse("HEAD:a.txt");
  ASSERT_THAT(describe(load_file_diffs(DiffOptions{}, *open_test_repo(repo))), ElementsAre("a.txt M old\n|new\n"));
  // Without its object the old side is not "no file": the file is not new.
  fs::remove(repo.path() / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
  // The failed read is the whole load's result, so the list holds only the error line and never
  // "a.txt A |new\n".
  const auto files = describe(load_file_diffs(DiffOptions{}, *open_test_repo(repo)));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0], ::testing::StartsWith("error: failed to read file: "));
}

TEST(LocalDiffs, WorkingTreeReadFromTheRootWhereverTheProcessRuns) {
  GitRepo repo;
  repo.write("top.txt", "a\n");
  repo.write("sub/inner.txt", "b\n");
  repo.commit_all("base");
  repo.write("top.txt", "a2\n");
  repo.write("sub/inner.txt", "b2\n");
  auto git = open_test_repo(repo);
  // From inside sub, top.txt is still found and read, and both paths stay relative to the
  // repository root.
  ScopedCwd cwd(repo.path() / "sub");
  EXPECT_THAT(describe(load_file_diffs(DiffOptions{}, *git)),
              ElementsAre("sub/inner.txt M b\n|b2\n", "top.txt M a\n|a2\n"));
}

TEST(LocalDiffs, SymbolicLinksAreNeverFollowed) {
  GitRepo repo;
  TempDir outside;
  outside.write("secret", "do not show\n");
  repo.write("dir/secret", "tracked\n");
  repo.symlink("link", "target-one");
  repo.commit_all("base");
  // A tracked directory replaced by a link to a directory outside.
  repo.remove("dir");
  repo.symlink("dir", outside.path());
  // A link pointing somewhere else now, and a new link to a file outside.
  repo.remove("link");
  repo.symlink("link", "target-two");
  repo.symlink("new-link", outside.path() / "secret");
  auto git = open_test_repo(repo);

  const auto files = load_file_diffs(DiffOptions{}, *git);
  // Each link shows as its link text: dir is a new link whose text is the outside directory and
  // dir/secret is Deleted, link compares its two targets, and new-link shows its target path, so
  // the outside file's text never appears.
  EXPECT_THAT(describe(files),
              ElementsAre("dir A |" + outside.path().string(), "dir/secret D tracked\n|",
                          "link M target-one|target-two",
                          "new-link A |" + (outside.path() / "secret").string()));
}

TEST(LocalDiffs, BinaryDetectionLooksAtTheFirst8192Bytes) {
  GitRepo repo;
  std::string at_limit(8192, 'x');
  at_limit[8191] = '\0';
  std::string past_limit(8193, 'x');
  past_limit[8192] = '\0';
  repo.write("at.bin", at_limit);
  repo.write("past.txt", past_limit);
  auto git = open_test_repo(repo);
  auto files = load_file_diffs(DiffOptions{}, *git).value();
  // Both files are untracked and so Added, at.bin first. Its NUL at index 8191 lies inside the
  // first 8192 bytes, while past.txt's NUL at index 8192 is just beyond them.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].is_binary);
  EXPECT_FALSE(files[1].is_binary);
}

TEST(LocalDiffs, CommitRangeAndFilter) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("dir/b.txt", "1\n");
  const std::string first = repo.commit_all("first");
  repo.write("a.txt", "2\n");
  repo.write("dir/b.txt", "2\n");
  repo.write("c.txt", "new\n");
  const std::string second = repo.commit_all("second");
  auto git = open_test_repo(repo);

  EXPECT_THAT(describe(load_file_diffs(with_references(cr::Single{"HEAD"}), *git)),
              ElementsAre("a.txt M 1\n|2\n", "c.txt A |new\n", "dir/b.txt M 1\n|2\n"));
  // The root commit has no parent, so its old side is empty and each of its files is Added.
  EXPECT_THAT(describe(load_file_diffs(with_references(cr::Single{first}), *git)),
              ElementsAre("a.txt A |1\n", "dir/b.txt A |1\n"));  // root commit
  // The range runs from second back to first, so texts are swapped and c.txt, added in second,
  // shows as Deleted.
  EXPECT_THAT(describe(load_file_diffs(with_references(cr::Range{second, first}), *git)),
              ElementsAre("a.txt M 2\n|1\n", "c.txt D new\n|", "dir/b.txt M 2\n|1\n"));

  // Exact paths only: a directory keeps nothing; an empty list keeps nothing.
  EXPECT_THAT(describe(load_file_diffs(
                  with_references(cr::Single{"HEAD"}, std::vector<std::string>{"c.txt", "a.txt"}), *git)),
              ElementsAre("a.txt M 1\n|2\n", "c.txt A |new\n"));
  // "dir" equals no listed path, since matching is by exact text; the filter above, given as c.txt
  // then a.txt, still yields the repository's order.
  EXPECT_THAT(load_file_diffs(with_references(cr::Single{"HEAD"}, std::vector<std::string>{"dir"}), *git).value(),
              IsEmpty());
  // An empty list keeps nothing, unlike no list at all, which keeps every path.
  EXPECT_THAT(load_file_diffs(with_references(cr::Single{"HEAD"}, std::vector<std::string>{}), *git).value(),
              IsEmpty());

  // second against its parent first, narrowed to one path.
  EXPECT_THAT(describe(load_single_commit_diffs(second, std::vector<std::string>{"dir/b.txt"}, *git)),
              ElementsAre("dir/b.txt M 1\n|2\n"));
  // A bad reference is the load's error, not an empty list.
  EXPECT_THAT(describe(load_file_diffs(with_references(cr::Single{"nope"}), *git)),
              ElementsAre("error: invalid reference: nope"));
}

TEST(LocalDiffs, RangeIntoTheWorkingTreeListsEachPathOnce) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("b.txt", "1\n");
  repo.commit_all("base");
  repo.branch("base-branch");
  repo.write("b.txt", "2\n");
  repo.write("a.txt", "2\n");
  repo.commit_all("change both");
  repo.write("b.txt", "3\n");   // changed again, uncommitted
  repo.write("z.txt", "z\n");   // only in the working tree
  auto git = open_test_repo(repo);

  // b.txt, changed in the commit and again on disk, is listed once and compares base with the disk
  // text "3"; z.txt, only on disk, follows the committed paths.
  EXPECT_THAT(describe(load_file_diffs(with_references(cr::RangeWithWorkingTree{"base-branch"}), *git)),
              ElementsAre("a.txt M 1\n|2\n", "b.txt M 1\n|3\n", "z.txt A |z\n"));
}

TEST(LocalDiffs, MergeBaseRange) {
  GitRepo repo;
  repo.write("a.txt", "base\n");
  repo.commit_all("base");
  repo.branch("feature");
  repo.write("main-only.txt", "m\n");
  repo.commit_all("main work");
  repo.checkout("feature");
  repo.write("a.txt", "feature\n");
  repo.commit_all("feature work");
  auto git = open_test_repo(repo);

  // The old side is the merge base, the commit both branches grew from, so main-only.txt, added on
  // main after the fork, does not show.
  EXPECT_THAT(describe(load_file_diffs(with_references(cr::MergeBaseRange{"main", "feature"}), *git)),
              ElementsAre("a.txt M base\n|feature\n"));

  // Unrelated histories have no merge base: warn and compare from the first.
  repo.git({"checkout", "-q", "--orphan", "lonely"});
  // The orphan branch starts with an emptied index, so its commit shares no history with main.
  repo.git({"rm", "-rq", "--cached", "."});
  repo.write("l.txt", "l\n");
  repo.add({"l.txt"});
  repo.commit("lonely");
  ::testing::internal::CaptureStderr();
  const auto files = load_file_diffs(with_references(cr::MergeBaseRange{"main", "lonely"}), *git);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(warning, ::testing::StartsWith("Warning: failed to find merge-base for main...lonely: "));
  EXPECT_THAT(warning, ::testing::EndsWith(". Using 'main' as base.\n"));
  // Contains leaves the rest of the list unchecked; only the new file is asserted.
  EXPECT_THAT(describe(files), ::testing::Contains("l.txt A |l\n"));
}

TEST(LocalDiffs, UnbornRepositoryAndDetachedHead) {
  GitRepo repo;
  repo.write("staged.txt", "s\n");
  repo.add({"staged.txt"});
  repo.write("loose.txt", "l\n");
  auto git = open_test_repo(repo);
  // Before any commit both files are Added, the staged one as well as the loose one, and no branch
  // name can be read.
  EXPECT_THAT(describe(load_file_diffs(DiffOptions{}, *git)),
              ElementsAre("loose.txt A |l\n", "staged.txt A |s\n"));
  EXPECT_EQ(get_current_branch(*git), "unknown");

  repo.commit_all("first");
  EXPECT_EQ(get_current_branch(*git), "main");
  repo.write("loose.txt", "l2\n");
  repo.commit_all("second");
  // Checking out HEAD~1 detaches HEAD at the first commit, where loose.txt is "l\n" again, so
  // below no branch is read and only staged.txt differs.
  repo.checkout("HEAD~1");
  repo.write("staged.txt", "changed\n");
  EXPECT_EQ(get_current_branch(*git), "unknown");
  EXPECT_THAT(describe(load_file_diffs(DiffOptions{}, *git)), ElementsAre("staged.txt M s\n|changed\n"));
}

// Every load reads both sides of every file from the commits its
// references named when it began: a branch moved by `git` after the first
// file leaves the rest of that load alone, and the next load sees it moved.
TEST(LocalDiffs, EachLoadReadsTheCommitsItsReferencesNamedWhenItBegan) {
  GitRepo repo;
  repo.write("a.txt", "a0\n");
  repo.write("b.txt", "b0\n");
  repo.commit_all("base");
  repo.branch("feature");
  repo.branch("other");
  repo.checkout("feature");
  repo.write("a.txt", "a1\n");
  repo.write("b.txt", "b1\n");
  repo.commit_all("feature");
  repo.checkout("other");
  repo.write("a.txt", "a2\n");
  repo.write("b.txt", "b2\n");
  const std::string other = repo.commit_all("other");
  repo.checkout("main");
  repo.write("a.txt", "aw\n");
  repo.write("b.txt", "bw\n");
  // base and feature are the tips each case resets the branches to.
  const std::string base = repo.head();
  const std::string feature = repo.rev_parse("feature");

  struct Case {
    std::optional<cr::CommitReference> references;
    std::string moved;  // the branch moved to `other` after the first file
    std::vector<std::string> first_load;
    std::vector<std::string> next_load;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "main", {"a.txt M a0\n|aw\n", "b.txt M b0\n|bw\n"}, {"a.txt M a2\n|aw\n", "b.txt M b2\n|bw\n"}},
      {cr::Single{"feature"}, "feature", {"a.txt M a0\n|a1\n", "b.txt M b0\n|b1\n"},
       {"a.txt M a0\n|a2\n", "b.txt M b0\n|b2\n"}},
      {cr::Range{"main", "feature"}, "feature", {"a.txt M a0\n|a1\n", "b.txt M b0\n|b1\n"},
       {"a.txt M a0\n|a2\n", "b.txt M b0\n|b2\n"}},
      {cr::Range{"feature", "main"}, "feature", {"a.txt M a1\n|a0\n", "b.txt M b1\n|b0\n"},
       {"a.txt M a2\n|a0\n", "b.txt M b2\n|b0\n"}},
      {cr::MergeBaseRange{"main", "feature"}, "feature", {"a.txt M a0\n|a1\n", "b.txt M b0\n|b1\n"},
       {"a.txt M a0\n|a2\n", "b.txt M b0\n|b2\n"}},
      {cr::RangeWithWorkingTree{"feature"}, "feature", {"a.txt M a1\n|aw\n", "b.txt M b1\n|bw\n"},
       {"a.txt M a2\n|aw\n", "b.txt M b2\n|bw\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved + " " + std::to_string(&c - cases.data()));
    // Reset at the start of each case, so a branch moved in an earlier case does not change this
    // one's first load.
    repo.git({"update-ref", "refs/heads/main", base});
    repo.git({"update-ref", "refs/heads/feature", feature});
    auto git = open_test_repo(repo);
    const DiffOptions options = with_references(c.references);
    std::vector<FileDiff> files;
    auto loaded = for_each_file_diff(options, *git, [&](FileDiff&& file) {
      // Moves the branch once, after the first file is handed over and while the load is still
      // running; b.txt in the first load must still come from the old tip.
      if (files.empty()) repo.git({"update-ref", "refs/heads/" + c.moved, other});
      files.push_back(std::move(file));
    });
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_THAT(describe(files), ::testing::ElementsAreArray(c.first_load));
    // A new load pins afresh and so reads every file from other's contents where the moved branch
    // is used.
    EXPECT_THAT(describe(load_file_diffs(options, *git)), ::testing::ElementsAreArray(c.next_load));
  }
}

// An engine workspace loads through the same ids: the root commit's id
// stands for the empty side, and a reference that names nothing keeps the
// adapter's own error.
TEST(LocalDiffs, EngineWorkspaceComparisons) {
  using vz_test::file;
  using vz_test::Files;
  vz_test::VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()}, Files{{"a.txt", file("one\n")}, {"b.txt", file("bee\n")}}, "base");
  // base is a child of the root commit and wc a child of base that becomes the working copy; the
  // disk then holds a.txt "three\n" and b.txt unchanged.
  const auto wc = ws.commit({base}, Files{{"a.txt", file("two\n")}, {"b.txt", file("bee\n")}}, "");
  ws.edit(wc);
  ws.bookmark("main", base);
  ws.write("a.txt", "three\n");
  ws.write("b.txt", "bee\n");
  auto vz = ws.open();

  struct Case {
    std::optional<cr::CommitReference> references;
    std::vector<std::string> files;
  };
  // Single{"main"} compares base with the root commit, so both files are Added; root() as the
  // range base does the same against the disk.
  const std::vector<Case> cases = {
      {std::nullopt, {"a.txt M one\n|three\n"}},
      {cr::Single{"main"}, {"a.txt A |one\n", "b.txt A |bee\n"}},
      {cr::Single{"@"}, {"a.txt M one\n|two\n"}},
      {cr::Range{"main", "@"}, {"a.txt M one\n|two\n"}},
      {cr::Range{"@", "main"}, {"a.txt M two\n|one\n"}},
      {cr::MergeBaseRange{"main", "@"}, {"a.txt M one\n|two\n"}},
      {cr::RangeWithWorkingTree{"main"}, {"a.txt M one\n|three\n"}},
      {cr::RangeWithWorkingTree{"root()"}, {"a.txt A |three\n", "b.txt A |bee\n"}},
      {cr::Single{"HEAD"}, {"error: 'HEAD' is git syntax, use '@-' instead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    EXPECT_THAT(describe(load_file_diffs(with_references(c.references), *vz)), ::testing::ElementsAreArray(c.files));
  }
}

TEST(DiffRefs, FromOptions) {
  GitRepo repo;
  repo.write("a", "1\n");
  const std::string base = repo.commit_all("base");
  auto git = open_test_repo(repo);
  // Only a merge-base range is resolved here, into a plain Range from the merge base's id; every
  // other form keeps its texts as given.
  EXPECT_EQ(DiffRefs::from_options(DiffOptions{}, *git), DiffRefs{DiffRefs::WorkingTree{}});
  EXPECT_EQ(DiffRefs::from_options(with_references(cr::Single{"x"}), *git),
            DiffRefs{DiffRefs::SingleCommit{"x"}});
  EXPECT_EQ(DiffRefs::from_options(with_references(cr::Range{"a", "b"}), *git),
            (DiffRefs{DiffRefs::Range{"a", "b"}}));
  EXPECT_EQ(DiffRefs::from_options(with_references(cr::MergeBaseRange{"main", "HEAD"}), *git),
            (DiffRefs{DiffRefs::Range{base, "HEAD"}}));
  EXPECT_EQ(DiffRefs::from_options(with_references(cr::RangeWithWorkingTree{"main"}), *git),
            DiffRefs{DiffRefs::RangeWithWorkingTree{"main"}});
}

}  // namespace
}  // namespace ombrel_cli
