#include "vcs/git_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// A throw-away repository driven by the real git, with a fixed identity and
// no user or system configuration.
class Repo {
 public:
  Repo() {
    char tmpl[] = "/tmp/omb-vcs-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("HOME", dir_.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "Ann Author", 1);
    setenv("GIT_AUTHOR_EMAIL", "ann@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Ann Author", 1);
    setenv("GIT_COMMITTER_EMAIL", "ann@example.com", 1);
    git("init -q -b main");
  }
  ~Repo() { fs::remove_all(dir_); }

  const fs::path& dir() const { return dir_; }

  // Runs git with `args` (shell words) in the repository; fails the test
  // when git fails. Returns standard output.
  std::string git(const std::string& args) const {
    const std::string cmd = "cd '" + dir_.string() + "' && git " + args + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << cmd;
    return out;
  }

  void write(const std::string& path, const std::string& content) const {
    fs::create_directories((dir_ / path).parent_path());
    std::ofstream(dir_ / path, std::ios::binary) << content;
  }

  // Stages everything and commits; returns the new commit's id.
  std::string commit(const std::string& message) const {
    git("add -A");
    git("commit -q --allow-empty -m '" + message + "'");
    return head();
  }
  std::string head() const {
    std::string id = git("rev-parse HEAD");
    id.pop_back();
    return id;
  }

  std::unique_ptr<GitBackend> open() const {
    auto backend = GitBackend::open(dir_);
    EXPECT_TRUE(backend.has_value());
    return std::move(*backend);
  }

 private:
  fs::path dir_;
};

std::string error_text(const VcsError& e) { return e.message(); }

TEST(GitBackend, RootCommitAddsEveryFile) {
  Repo repo;
  repo.write("a.txt", "one\n");
  repo.write("dir/b.txt", "two\n");
  const std::string id = repo.commit("first\n\nbody");
  auto git = repo.open();

  auto commit = git->get_commit("HEAD");
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->id, id);
  EXPECT_EQ(commit->message, "first\n\nbody");
  EXPECT_EQ(commit->author, "Ann Author <ann@example.com>");
  EXPECT_FALSE(commit->change_id.has_value());
  EXPECT_THAT(commit->diff, HasSubstr("diff --git a/a.txt b/a.txt\nnew file mode 100644\n"));
  EXPECT_THAT(commit->diff, HasSubstr("+++ b/dir/b.txt\n@@ -0,0 +1 @@\n+two\n"));

  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("a.txt", "dir/b.txt"));
  EXPECT_EQ(*git->get_parent_ref_or_empty("HEAD"), kEmptyTreeId);
  EXPECT_EQ(git->name(), "git");
  EXPECT_EQ(git->working_copy_parent_ref(), "HEAD");
  EXPECT_EQ(fs::canonical(*git->working_tree_root()), fs::canonical(repo.dir()));
}

TEST(GitBackend, CommitDateUsesCommitterTimeAndOffset) {
  Repo repo;
  repo.write("a", "x\n");
  repo.git("add -A");
  repo.git("-c user.useConfigOnly=false commit -q -m m --date='2001-02-03T04:05:06+0000'");
  setenv("GIT_COMMITTER_DATE", "2020-06-30T23:30:00+0130", 1);
  repo.git("commit -q --amend -m 'm\n\n\n'");
  unsetenv("GIT_COMMITTER_DATE");
  auto commit = repo.open()->get_commit(" HEAD ");  // padded references are trimmed
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->date, "2020-06-30 23:30:00");
  EXPECT_EQ(commit->message, "m");
}

TEST(GitBackend, ParentReferenceAndRanges) {
  Repo repo;
  repo.write("a.txt", "one\n");
  const std::string first = repo.commit("first");
  repo.write("a.txt", "one\ntwo\n");
  repo.write("c.txt", "new\n");
  const std::string second = repo.commit("second");
  auto git = repo.open();

  EXPECT_EQ(*git->get_parent_ref_or_empty("  HEAD "), "HEAD^");
  EXPECT_EQ(*git->resolve_ref(" HEAD~1\n"), first);
  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_changed_files(first + ".." + second), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_changed_files(first + "..." + second), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_range_changed_files(first, second), ElementsAre("a.txt", "c.txt"));

  auto range = git->get_range_diff(first, second, false);
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(*range, repo.git("diff --no-color " + first + " " + second));
  EXPECT_EQ(*git->get_range_diff(first, second, true), *range);
  EXPECT_EQ(git->get_commit("HEAD")->diff, *range);

  // Range texts keep their spaces when they are looked up.
  auto padded = git->get_range_diff(" HEAD~1", "HEAD", false);
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(error_text(padded.error()), "invalid reference:  HEAD~1");

  // Three parts are one reference.
  auto three = git->get_changed_files("a..b..c");
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(error_text(three.error()), "invalid reference: a..b..c");
}

TEST(GitBackend, ReferencesStartingWithDashAreRejectedEverywhere) {
  Repo repo;
  repo.write("a", "x\n");
  repo.commit("c");
  auto git = repo.open();
  const std::string want = "invalid reference: references cannot start with '-': --output=x";
  const auto check = [&](const auto& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), VcsError::Kind::InvalidRef);
    EXPECT_EQ(error_text(result.error()), want);
  };
  check(git->get_commit(" --output=x"));
  check(git->get_range_diff("HEAD", "--output=x", false));
  check(git->get_changed_files("--output=x"));
  check(git->get_changed_files("HEAD..--output=x"));
  check(git->get_file_content_at_ref("--output=x", "a"));
  check(git->resolve_ref("--output=x"));
  check(git->get_merge_base("--output=x", "nonexistent"));
  check(git->get_range_changed_files("nonexistent", "--output=x"));
  check(git->get_parent_ref_or_empty("--output=x"));
  check(git->get_commits_in_range("HEAD", "--output=x"));
}

TEST(GitBackend, UnknownReferenceNamesTheText) {
  Repo repo;
  repo.write("a", "x\n");
  repo.commit("c");
  auto git = repo.open();
  auto missing = git->get_commit("no-such-branch");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_text(missing.error()), "invalid reference: no-such-branch");
  // A NUL byte would cut the text short inside the library.
  EXPECT_FALSE(git->resolve_ref(std::string("HEAD\0junk", 9)).has_value());
  // A tree is not a commit.
  EXPECT_FALSE(git->resolve_ref("HEAD^{tree}").has_value());
}

TEST(GitBackend, LockFilesAndPackageFoldersLeftOutOfPatches) {
  Repo repo;
  repo.write("keep.txt", "a\n");
  repo.commit("base");
  repo.write("Cargo.lock", "lock\n");
  repo.write("web/yarn.lock", "lock\n");
  repo.write("web/node_modules/x/index.js", "x\n");
  repo.write("pnpm-lock.yaml.orig", "copy\n");
  repo.commit("locks");
  auto git = repo.open();

  const std::string diff = git->get_commit("HEAD")->diff;
  EXPECT_THAT(diff, Not(HasSubstr("Cargo.lock")));
  EXPECT_THAT(diff, Not(HasSubstr("yarn.lock")));
  EXPECT_THAT(diff, Not(HasSubstr("node_modules")));
  EXPECT_THAT(diff, StartsWith("diff --git a/pnpm-lock.yaml.orig b/pnpm-lock.yaml.orig\n"));
  EXPECT_THAT(*git->get_changed_files("HEAD"),
              ElementsAre("Cargo.lock", "pnpm-lock.yaml.orig", "web/node_modules/x/index.js",
                          "web/yarn.lock"));

  repo.write("Cargo.lock", "changed\n");
  repo.commit("only the lock");
  EXPECT_EQ(git->get_commit("HEAD")->diff, "");
  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("Cargo.lock"));
}

TEST(GitBackend, FileContentAtReference) {
  Repo repo;
  repo.write("dir/text.txt", "caf\xc3\xa9 \xff end\n");
  repo.commit("c");
  auto git = repo.open();

  EXPECT_EQ(*git->get_file_content_at_ref("HEAD", "dir/text.txt"), "caf\xc3\xa9 \xef\xbf\xbd end\n");
  for (const char* path : {"", "dir", "missing.txt", "/dir/text.txt", "./dir/text.txt",
                           "../dir/text.txt", "dir/text.txt/x"}) {
    auto result = git->get_file_content_at_ref("HEAD", path);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error().kind(), VcsError::Kind::FileNotFound) << path;
    EXPECT_EQ(error_text(result.error()), std::string("file not found: ") + path);
  }
}

TEST(GitBackend, CurrentBranchAndDetachedHead) {
  Repo repo;
  repo.write("a", "x\n");
  repo.commit("one");
  repo.write("a", "y\n");
  repo.commit("two");
  auto git = repo.open();
  EXPECT_EQ(*git->get_current_branch(), std::optional<std::string>("main"));
  repo.git("checkout -q --detach HEAD~1");
  EXPECT_EQ(*git->get_current_branch(), std::nullopt);
}

TEST(GitBackend, UnbornRepository) {
  Repo repo;
  repo.write("new.txt", "hello\n");
  repo.git("add new.txt");
  auto git = repo.open();

  auto branch = git->get_current_branch();
  ASSERT_FALSE(branch.has_value());
  EXPECT_THAT(error_text(branch.error()), StartsWith("failed to get HEAD: "));
  EXPECT_THAT(*git->get_working_tree_diff(false), HasSubstr("+++ b/new.txt\n@@ -0,0 +1 @@\n+hello\n"));
  EXPECT_THAT(*git->get_working_tree_diff(true), HasSubstr("+hello\n"));
  EXPECT_THAT(*git->get_working_tree_changed_files(), ElementsAre("new.txt"));
  EXPECT_FALSE(git->get_commit_log_entries().has_value());
}

TEST(GitBackend, WorkingTreeDiffStagedAndUnstaged) {
  Repo repo;
  repo.write("a.txt", "1\n2\n");
  repo.write("b.txt", "b\n");
  repo.commit("base");
  repo.write("a.txt", "1\n2\nstaged\n");
  repo.git("add a.txt");
  repo.write("b.txt", "b changed\n");
  repo.write("untracked.txt", "u\n");
  auto git = repo.open();

  const std::string staged = *git->get_working_tree_diff(true);
  EXPECT_THAT(staged, HasSubstr("+staged\n"));
  EXPECT_THAT(staged, Not(HasSubstr("b changed")));
  const std::string all = *git->get_working_tree_diff(false);
  EXPECT_EQ(all, repo.git("diff --no-color HEAD"));
  EXPECT_THAT(all, Not(HasSubstr("untracked")));
}

TEST(GitBackend, WorkingTreeChangedFiles) {
  Repo repo;
  repo.write(".gitignore", "ignored.txt\nbuild/\n");
  repo.write("both.txt", "1\n");
  repo.write("gone.txt", "1\n");
  repo.commit("base");
  repo.write("both.txt", "2\n");
  repo.git("add both.txt");
  repo.write("both.txt", "3\n");  // staged and modified again
  fs::remove(repo.dir() / "gone.txt");
  repo.write("newdir/deep/file.txt", "n\n");
  repo.write("ignored.txt", "i\n");
  repo.write("build/out.o", "o\n");
  auto git = repo.open();
  EXPECT_THAT(*git->get_working_tree_changed_files(),
              UnorderedElementsAre("both.txt", "gone.txt", "newdir/deep/file.txt"));
}

TEST(GitBackend, CommitLogEntries) {
  Repo repo;
  repo.write("a", "1\n");
  const std::string first = repo.commit("first summary");
  repo.write("a", "2\n");
  repo.git("add -A");
  repo.git("commit -q --allow-empty-message -m ''");
  const std::string second = repo.head();
  auto entries = repo.open()->get_commit_log_entries();
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].id, second);
  EXPECT_THAT((*entries)[0].label, StartsWith(second.substr(0, 7) + "  "));  // empty summary
  EXPECT_EQ((*entries)[1].id, first);
  EXPECT_THAT((*entries)[1].label, StartsWith(first.substr(0, 7) + " first summary "));
  EXPECT_THAT((*entries)[1].label, testing::EndsWith(" ago"));
}

TEST(GitBackend, MergeBaseAndCommitsInRange) {
  Repo repo;
  repo.write("a", "1\n");
  const std::string base = repo.commit("base");
  repo.git("checkout -q -b feature");
  repo.write("f1", "1\n");
  const std::string f1 = repo.commit("feature one");
  repo.commit("empty");  // changes nothing: left out of stacked ranges
  repo.write("f2", "2\n");
  const std::string f2 = repo.commit("feature two");
  repo.git("checkout -q main");
  repo.write("m", "m\n");
  repo.commit("main work");
  auto git = repo.open();

  EXPECT_EQ(*git->get_merge_base("main", "feature"), base);
  auto stacked = git->get_commits_in_range("main", "feature");
  ASSERT_TRUE(stacked.has_value());
  ASSERT_EQ(stacked->size(), 2u);
  EXPECT_EQ((*stacked)[0].id, f1);
  EXPECT_EQ((*stacked)[0].short_id, f1.substr(0, 7));
  EXPECT_EQ((*stacked)[0].summary, "feature one");
  EXPECT_EQ((*stacked)[1].id, f2);
  EXPECT_THAT(*git->get_commits_in_range("feature", "feature"), IsEmpty());

  // Three-dot reading starts at the merge base.
  const std::string from_base = *git->get_range_diff("main", "feature", true);
  EXPECT_THAT(from_base, Not(HasSubstr("b/m\n")));
  EXPECT_THAT(*git->get_range_diff("main", "feature", false), HasSubstr("a/m b/m\n"));
}

TEST(GitBackend, BinaryFilesGetAFullBinaryPatch) {
  Repo repo;
  repo.write("bin.dat", std::string("\0\1\2binary", 9));
  repo.commit("bin");
  EXPECT_THAT(repo.open()->get_commit("HEAD")->diff, HasSubstr("GIT binary patch\n"));
}

TEST(GitBackend, OpensFromSubdirectoryAndWithExtensions) {
  Repo repo;
  repo.write("sub/dir/a", "1\n");
  repo.commit("c");
  EXPECT_TRUE(GitBackend::open(repo.dir() / "sub/dir").has_value());

  repo.git("config core.repositoryformatversion 1");
  repo.git("config extensions.worktreeConfig true");
  repo.git("config extensions.partialClone origin");
  auto git = GitBackend::open(repo.dir());
  ASSERT_TRUE(git.has_value());
  EXPECT_TRUE((*git)->resolve_ref("HEAD").has_value());
}

TEST(GitBackend, OpenFailurePrintsDiscoveryLine) {
  char tmpl[] = "/tmp/omb-novcs-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  fs::create_directories(dir / ".git");  // a marker git cannot open
  testing::internal::CaptureStdout();
  auto git = GitBackend::open(dir);
  const std::string out = testing::internal::GetCapturedStdout();
  fs::remove_all(dir);
  ASSERT_FALSE(git.has_value());
  EXPECT_EQ(git.error().kind(), VcsError::Kind::NotARepository);
  EXPECT_THAT(out, StartsWith("Error on repository discovery: Error { code: "));
  EXPECT_THAT(out, HasSubstr(", klass: "));
  EXPECT_THAT(out, testing::EndsWith("\" }\n"));
}

TEST(PatchExclusion, LockFilesAndPackageFolders) {
  EXPECT_TRUE(is_patch_excluded_path("Cargo.lock"));
  EXPECT_TRUE(is_patch_excluded_path("a/b/package-lock.json"));
  EXPECT_TRUE(is_patch_excluded_path("node_modules/x"));
  EXPECT_TRUE(is_patch_excluded_path("a/node_modules/b/c"));
  EXPECT_FALSE(is_patch_excluded_path("Cargo.lock.orig"));
  EXPECT_FALSE(is_patch_excluded_path("node_modules"));
  EXPECT_FALSE(is_patch_excluded_path("my-yarn.lock"));
}

}  // namespace
}  // namespace ombrel_cli
