/*
 * End-to-end tests of VzBackend over VzTestWorkspace, which builds commits, bookmarks and files in
 * a real workspace. Each test builds history first and then calls open(), or opens again after a
 * change, because the backend reads the repository as it stands at open. The helpers compare error
 * kind and user-facing message together, so that a call that unexpectedly succeeds fails both
 * checks without crashing the test.
 */
#include "vcs/vz.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "vcs/vz_test_workspace.h"

namespace ombrel_cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using vz_test::Files;
using vz_test::VzTestWorkspace;
using vz_test::executable;
using vz_test::file;
using vz_test::symlink;

// The error of a failed result, as the user sees it.
template <typename T>
std::string error_of(const std::expected<T, VcsError>& result) {
  // An unexpected success is reported here and gives an empty message, so the caller's comparison
  // fails too instead of reading a missing error.
  EXPECT_FALSE(result.has_value());
  return result ? std::string() : result.error().message();
}
template <typename T>
VcsError::Kind kind_of(const std::expected<T, VcsError>& result) {
  // NotARepository stands for success here; no error table below expects that kind, so a success
  // can never match one.
  return result ? VcsError::Kind::NotARepository : result.error().kind();
}
// An error case of a table: what is asked, and the error expected.
struct ErrorCase {
  std::string asked;
  VcsError::Kind kind;
  std::string message;
};
template <typename T>
void expect_error(const std::expected<T, VcsError>& result, const ErrorCase& expected) {
  // The trace names the asked input, so a failing row of a table can be told apart from the
  // others.
  SCOPED_TRACE(expected.asked);
  EXPECT_EQ(kind_of(result), expected.kind);
  EXPECT_EQ(error_of(result), expected.message);
}

TEST(VzBackend, OpensAWorkspaceAsItWasGiven) {
  VzTestWorkspace ws;
  auto vz = ws.open();
  ASSERT_NE(vz, nullptr);
  EXPECT_EQ(vz->name(), "vz");
  EXPECT_EQ(vz->working_copy_parent_ref(), "@-");
  EXPECT_EQ(vz->working_tree_root(), ws.root());
  // A fresh workspace: "@" is an empty commit on the root.
  EXPECT_EQ(*vz->resolve_ref("@-"), ws.store()->root_commit_id().hex());
  EXPECT_THAT(*vz->get_working_tree_changed_files(), IsEmpty());
  EXPECT_EQ(*vz->get_working_tree_diff(false), "");
}

TEST(VzBackend, LoadFailures) {
  VzTestWorkspace ws;
  namespace fs = std::filesystem;
  const fs::path other = ws.root().parent_path() / "other";
  // The working_copy directory exists but no repo entry does, which is the first failure checked
  // below.
  fs::create_directories(other / ".vz" / "working_copy");
  const auto open_error = [&] {
    auto vz = VzBackend::open(other);
    EXPECT_EQ(kind_of(vz), VcsError::Kind::Other);
    return error_of(vz);
  };
  // No repository in the workspace.
  EXPECT_THAT(open_error(), StartsWith("failed to load workspace: Cannot read the repo"));
  // A pointer file is read as bytes, so its line feed is part of the path.
  vz_lib::testing::write_bytes(other / ".vz" / "repo", "../../w/.vz/repo\n");
  EXPECT_EQ(open_error(), "failed to load workspace: Cannot access ../../w/.vz/repo\n");
  vz_lib::testing::write_bytes(other / ".vz" / "repo", "../../gone");
  EXPECT_THAT(open_error(), StartsWith("failed to load workspace: Cannot access ../../gone"));
  // Without the working copy's type file.
  vz_lib::testing::write_bytes(other / ".vz" / "repo", "../../w/.vz/repo");
  // The pointer is now valid, so the failure comes from the copied working_copy directory being
  // empty.
  EXPECT_THAT(open_error(), StartsWith("failed to load workspace: "));
  // A root without ".vz".
  auto none = VzBackend::open(ws.root().parent_path());
  // The message carries the root that was given, here the parent directory of the workspace.
  EXPECT_EQ(error_of(none), "failed to load workspace: There is no Vz repo in " + ws.root().parent_path().string());
}

TEST(VzBackend, APointerFileSharesTheRepositoryButNotTheWorkingCopy) {
  VzTestWorkspace ws;
  const auto a = ws.commit({ws.root_commit()}, Files{{"a.txt", file("a\n")}}, "A");
  ws.edit(a);
  namespace fs = std::filesystem;
  const fs::path other = ws.root().parent_path() / "other";
  fs::create_directories(other / ".vz");
  // Only the working-copy state is copied, so the second workspace sees the same "@" while
  // reporting its own root.
  fs::copy(ws.root() / ".vz" / "working_copy", other / ".vz" / "working_copy", fs::copy_options::recursive);
  // The file holds no line feed, since with one the path fails as LoadFailures shows.
  vz_lib::testing::write_bytes(other / ".vz" / "repo", "../../w/.vz/repo");
  auto vz = VzBackend::open(other);
  ASSERT_TRUE(vz.has_value()) << vz.error().message();
  EXPECT_EQ(*(*vz)->resolve_ref("@"), a.id().hex());
  EXPECT_EQ((*vz)->working_tree_root(), other);
}

TEST(VzBackend, RootCommit) {
  VzTestWorkspace ws;
  auto vz = ws.open();
  auto root = vz->get_commit("root()");
  ASSERT_TRUE(root.has_value()) << root.error().message();
  EXPECT_EQ(root->id, ws.store()->root_commit_id().hex());
  EXPECT_EQ(root->change_id, ws.store()->root_change_id().hex());
  // The root has an empty tree, an empty author and a zero timestamp, so its fields come out as
  // the empty texts and the epoch.
  EXPECT_EQ(root->diff, "");
  EXPECT_EQ(root->author, " <>");
  EXPECT_EQ(root->date, "1970-01-01 00:00:00");
  EXPECT_EQ(root->message, "");
  // The root has no parent to write as "(root())-", so its parent reference is "root()" itself.
  EXPECT_EQ(*vz->get_parent_ref_or_empty("root()"), "root()");
  EXPECT_THAT(*vz->get_changed_files("root()"), IsEmpty());
}

TEST(VzBackend, CommitOnTheRootAddsEveryFile) {
  VzTestWorkspace ws;
  const auto c = ws.commit({ws.root_commit()},
                           ws.tree(Files{{"a.txt", file("one\n")}, {"dir/b.txt", file("two\n")}}), "first\n\nbody\n",
                           1'700'000'000'123);
  ws.bookmark("main", c);
  auto vz = ws.open();
  // White space around the bookmark name is trimmed before it is resolved.
  auto info = vz->get_commit(" \n main\t");
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->id, c.id().hex());
  ASSERT_TRUE(info->change_id.has_value());
  EXPECT_EQ(*info->change_id, c.change_id().hex());
  EXPECT_EQ(info->change_id->size(), 32u);
  EXPECT_EQ(info->change_id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(info->author, "Test User <test@example.com>");
  EXPECT_EQ(info->date, "2023-11-14 22:13:20");
  EXPECT_EQ(info->message, "first\n\nbody\n");
  // Each added file is a "new file" hunk from /dev/null, listed in path order, with a "-1,0" old
  // range.
  EXPECT_EQ(info->diff,
            "diff --git a/a.txt b/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a.txt\n@@ -1,0 +1,1 @@\n+one\n"
            "diff --git a/dir/b.txt b/dir/b.txt\nnew file mode 100644\n--- /dev/null\n+++ b/dir/b.txt\n"
            "@@ -1,0 +1,1 @@\n+two\n");
  EXPECT_THAT(*vz->get_changed_files("main"), ElementsAre("a.txt", "dir/b.txt"));
  // The parent reference wraps the trimmed text in parentheses, so operators in a longer
  // expression still bind to the whole reference.
  EXPECT_EQ(*vz->get_parent_ref_or_empty(" main "), "(main)-");
  EXPECT_EQ(*vz->resolve_ref("(main)-"), ws.store()->root_commit_id().hex());
}

TEST(VzBackend, MergeIsShownAgainstItsFirstParentOnly) {
  VzTestWorkspace ws;
  const auto left = ws.commit({ws.root_commit()}, Files{{"l.txt", file("l\n")}}, "left");
  const auto right = ws.commit({ws.root_commit()}, Files{{"r.txt", file("r\n")}}, "right");
  const auto merge =
      ws.commit({left, right}, Files{{"l.txt", file("l\n")}, {"r.txt", file("r\n")}, {"m.txt", file("m\n")}}, "merge");
  ws.edit(merge);
  auto vz = ws.open();
  // Against the first parent "left" only m.txt and r.txt differ, even though r.txt comes from the
  // second parent.
  EXPECT_THAT(*vz->get_changed_files("@"), ElementsAre("m.txt", "r.txt"));
  const std::string diff = vz->get_commit("@")->diff;
  EXPECT_THAT(diff, HasSubstr("+++ b/r.txt\n"));
  EXPECT_EQ(diff.find("l.txt"), std::string::npos) << diff;
  // Both parents are in "@-"; the first of the set is taken.
  EXPECT_TRUE(vz->resolve_ref("@-").has_value());
  // Unrelated histories meet at the root.
  EXPECT_EQ(*vz->get_merge_base(left.id().hex(), right.id().hex()), ws.store()->root_commit_id().hex());
  EXPECT_EQ(*vz->get_merge_base("@", left.id().hex()), left.id().hex());
  EXPECT_EQ(*vz->get_parent_ref_or_empty("@"), "(@)-");
}

TEST(VzBackend, ConflictsAreMarkerText) {
  VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()}, Files{{"f.txt", file("a\n")}}, "base");
  const auto conflicted = ws.commit(
      {base}, ws.conflict(Files{{"f.txt", file("b\n")}}, Files{{"f.txt", file("a\n")}}, Files{{"f.txt", file("c\n")}}),
      "conflict");
  ws.edit(conflicted);
  auto vz = ws.open();
  // A conflicted file is read as one text holding conflict markers and the sides, not as an error.
  auto text = vz->get_file_content_at_ref("@", "f.txt");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_THAT(*text, StartsWith("<<<<<<<"));
  EXPECT_THAT(*text, HasSubstr("b\n"));
  EXPECT_THAT(*text, HasSubstr("c\n"));
  // The diff of the conflicted commit shows the marker lines as added text.
  EXPECT_THAT(vz->get_commit("@")->diff, HasSubstr("+<<<<<<<"));
  EXPECT_THAT(*vz->get_changed_files("@"), ElementsAre("f.txt"));
}

TEST(VzBackend, ExecutableBitRenameLineEndingsAndInvalidUtf8) {
  VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()},
                              Files{{"run.sh", file("echo\n")}, {"old.txt", file("same\n")},
                                    {"crlf.txt", file("one\r\ntwo\r\n")}, {"bin.dat", file("ok\n")}},
                              "base");
  const auto change = ws.commit({base},
                                Files{{"run.sh", executable("echo\n")}, {"new.txt", file("same\n")},
                                      {"crlf.txt", file("one\r\nTWO\r\n")}, {"bin.dat", file("\xff\xfe\n")}},
                                "change");
  ws.bookmark("change", change);
  auto vz = ws.open();
  // Every path that differs is listed, the mode-only run.sh and both halves of the rename
  // included, in path order.
  EXPECT_THAT(*vz->get_changed_files("change"), ElementsAre("bin.dat", "crlf.txt", "new.txt", "old.txt", "run.sh"));
  const std::string diff = vz->get_commit("change")->diff;
  // The executable bit alone shows nothing; a rename is a deletion and an
  // addition.
  EXPECT_EQ(diff.find("run.sh"), std::string::npos) << diff;
  EXPECT_THAT(diff, HasSubstr("diff --git a/old.txt b/old.txt\ndeleted file mode 100644\n"));
  EXPECT_THAT(diff, HasSubstr("diff --git a/new.txt b/new.txt\nnew file mode 100644\n"));
  // Carriage returns pass through the diff and the content unchanged.
  EXPECT_THAT(diff, HasSubstr("-two\r\n+TWO\r\n"));
  // Invalid bytes come out altered in the diff text and in get_file_content_at_ref; only
  // get_file_bytes_at_ref returns them as stored.
  EXPECT_THAT(diff, HasSubstr("+\xef\xbf\xbd\xef\xbf\xbd\n"));
  EXPECT_EQ(*vz->get_file_content_at_ref("change", "bin.dat"), "\xef\xbf\xbd\xef\xbf\xbd\n");
  EXPECT_EQ(*vz->get_file_bytes_at_ref("change", "bin.dat"), "\xff\xfe\n");
  EXPECT_EQ(*vz->get_file_content_at_ref("change", "crlf.txt"), "one\r\nTWO\r\n");
}

TEST(VzBackend, FileContentPaths) {
  VzTestWorkspace ws;
  const auto c = ws.commit({ws.root_commit()},
                           Files{{"a", file("A\n")}, {"d/x", file("X\n")}, {"link", symlink("a")}}, "c");
  ws.edit(c);
  auto vz = ws.open();
  // "" and "d" both name directories; paths with an empty, leading or trailing component are
  // rejected as InvalidRef before lookup; "./a" is not normalized, so it is simply not found. The
  // message for the last case does not repeat the raw bytes that were asked.
  const ErrorCase cases[] = {
      {"", VcsError::Kind::NotAFile, "Path is a directory"},
      {"d", VcsError::Kind::NotAFile, "Path is a directory"},
      {"link", VcsError::Kind::NotAFile, "Symlinks not supported"},
      {"a//b", VcsError::Kind::InvalidRef, "invalid reference: invalid path: a//b"},
      {"/a", VcsError::Kind::InvalidRef, "invalid reference: invalid path: /a"},
      {"a/", VcsError::Kind::InvalidRef, "invalid reference: invalid path: a/"},
      {"./a", VcsError::Kind::FileNotFound, "file not found: ./a"},
      {"missing", VcsError::Kind::FileNotFound, "file not found: missing"},
      {"a\xff", VcsError::Kind::FileNotFound, "file not found: a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) expect_error(vz->get_file_content_at_ref("@", c.asked), c);
  // A file inside a directory is found, and here its content and bytes agree.
  EXPECT_EQ(*vz->get_file_content_at_ref("@", "d/x"), "X\n");
  EXPECT_EQ(*vz->get_file_bytes_at_ref("@", "d/x"), "X\n");
  // File paths in expressions are relative to the workspace root, not to
  // the process's current directory.
  EXPECT_EQ(*vz->resolve_ref("latest(files(\"d/x\"))"), c.id().hex());
}

TEST(VzBackend, ReferenceErrorsAndGitHints) {
  VzTestWorkspace ws;
  const auto c = ws.commit({ws.root_commit()}, Files{{"a", file("A\n")}}, "c");
  ws.edit(c);
  auto vz = ws.open();
  // "HEAD~99999" is past kMaxGitHintCount, so it draws no hint and reports the engine's resolution
  // error for "HEAD"; "none()" evaluates to an empty set and reports not found.
  const ErrorCase cases[] = {
      {"HEAD", VcsError::Kind::Other, "'HEAD' is git syntax, use '@-' instead"},
      {"HEAD~3", VcsError::Kind::Other, "'HEAD~3' is git syntax, use '@----' instead"},
      {"HEAD^", VcsError::Kind::Other, "'HEAD^' is git syntax, use '@--' instead"},
      {"none()", VcsError::Kind::InvalidRef, "invalid reference: revision 'none()' not found"},
      {"nope", VcsError::Kind::InvalidRef, "invalid reference: resolution error: Revision `nope` doesn't exist"},
      {"HEAD~99999", VcsError::Kind::InvalidRef, "invalid reference: resolution error: Revision `HEAD` doesn't exist"},
  };
  for (const auto& c : cases) expect_error(vz->resolve_ref(c.asked), c);
  // "a |" leaves the union without a right side, so it fails at parse and takes that prefix.
  auto parse = vz->get_commit("a |");
  EXPECT_EQ(kind_of(parse), VcsError::Kind::InvalidRef);
  EXPECT_THAT(error_of(parse), StartsWith("invalid reference: parse error: "));
  // A set of several commits gives its newest.
  EXPECT_EQ(*vz->resolve_ref("all()"), c.id().hex());

  // A bookmark named HEAD is an ordinary name.
  ws.bookmark("HEAD", c);
  EXPECT_EQ(*ws.open()->resolve_ref("HEAD"), c.id().hex());
}

TEST(VzBackend, CurrentBranch) {
  VzTestWorkspace ws;
  const auto parent = ws.commit({ws.root_commit()}, Files{{"a", file("A\n")}}, "parent");
  const auto wc = ws.commit({parent}, Files{{"a", file("B\n")}}, "wc");
  ws.edit(wc);
  // With no bookmarks there is no current branch, and one on the parent of "@" does not count
  // either.
  EXPECT_EQ(*ws.open()->get_current_branch(), std::nullopt);
  ws.bookmark("on-parent", parent);
  EXPECT_EQ(*ws.open()->get_current_branch(), std::nullopt);
  // A bookmark whose target is a conflict of several commits has no single target, so it is not
  // taken even though "@" is among its terms.
  ws.bookmark("conflicted", vz_lib::op_store::RefTarget::from_merge(
                                vz_lib::merge::Merge<std::optional<vz_lib::backend::CommitId>>::from_vec(
                                    {wc.id(), parent.id(), wc.id()})));
  EXPECT_EQ(*ws.open()->get_current_branch(), std::nullopt);
  ws.bookmark("b", wc);
  ws.bookmark("a", wc);
  // "b" is set first, but "a" is taken because names are compared in byte order.
  EXPECT_EQ(*ws.open()->get_current_branch(), "a");
}

TEST(VzBackend, CommitsInRange) {
  VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()}, Files{{"a", file("0\n")}}, "base");
  const auto c1 = ws.commit({base}, Files{{"a", file("1\n")}}, "c1\r\nbody");
  const auto locks = ws.commit({c1}, Files{{"a", file("1\n")}, {"Cargo.lock", file("x\n")}}, "locks only");
  const auto c2 = ws.commit({locks}, Files{{"a", file("2\n")}, {"Cargo.lock", file("x\n")}}, "c2");
  const auto empty = ws.commit({c2}, Files{{"a", file("2\n")}, {"Cargo.lock", file("x\n")}}, "");
  ws.edit(empty);
  ws.bookmark("main", base);
  auto vz = ws.open();

  // The range excludes the base and goes oldest first; the commit changing only Cargo.lock and the
  // empty "@" are not listed, leaving c1 and c2.
  auto range = vz->get_commits_in_range(" main ", "@");
  ASSERT_TRUE(range.has_value()) << range.error().message();
  ASSERT_EQ(range->size(), 2u);
  EXPECT_EQ((*range)[0].id, c1.id().hex());
  EXPECT_EQ((*range)[0].short_id, c1.id().hex().substr(0, 12));
  // The summary of "c1\r\nbody" drops the carriage return along with the body.
  EXPECT_EQ((*range)[0].summary, "c1");
  EXPECT_EQ((*range)[0].change_id, c1.change_id().hex());
  EXPECT_EQ((*range)[1].id, c2.id().hex());
  // The range is empty when both ends are the same commit and when the head is an ancestor of the
  // base.
  EXPECT_THAT(*vz->get_commits_in_range("@", "@"), IsEmpty());
  EXPECT_THAT(*vz->get_commits_in_range("@", "main"), IsEmpty());

  // Each case is "base..head".
  const ErrorCase cases[] = {
      {"HEAD~1..HEAD", VcsError::Kind::Other, "'HEAD~1' is git syntax, use '@--' instead"},
      {"main..HEAD", VcsError::Kind::Other, "'HEAD' is git syntax, use '@-' instead"},
      {"main..mian", VcsError::Kind::InvalidRef, "invalid reference: invalid range: main..mian"},
      {"main..(", VcsError::Kind::InvalidRef, "invalid reference: invalid range: main..("},
  };
  for (const auto& c : cases) {
    // Each case splits at the first "..", the left part as base and the rest as head.
    const size_t dots = c.asked.find("..");
    expect_error(vz->get_commits_in_range(c.asked.substr(0, dots), c.asked.substr(dots + 2)), c);
  }
}

// A merge in a range is listed by what it changes against its first
// parent alone: one that keeps its first parent's tree is left out, however
// much it differs from the other parent.
TEST(VzBackend, MergesInRangeCountTheirChangesAgainstTheFirstParent) {
  VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()}, Files{{"a", file("0\n")}}, "base");
  const auto side = ws.commit({base}, Files{{"a", file("0\n")}, {"s", file("side\n")}}, "side");
  const auto main1 = ws.commit({base}, Files{{"a", file("1\n")}}, "main1");
  // "kept" has main1's tree exactly, so against its first parent it changes nothing and is not
  // listed.
  const auto kept = ws.commit({main1, side}, Files{{"a", file("1\n")}}, "keeps main1");
  // "merged" adds s against its first parent "kept", so it is listed although its tree matches
  // what side brought in.
  const auto merged = ws.commit({kept, side}, Files{{"a", file("1\n")}, {"s", file("side\n")}}, "takes side");
  ws.edit(merged);
  ws.bookmark("main", base);

  auto range = ws.open()->get_commits_in_range("main", "@");
  ASSERT_TRUE(range.has_value()) << range.error().message();
  std::vector<std::string> summaries;
  for (const auto& c : *range) summaries.push_back(c.summary);
  EXPECT_THAT(summaries, ElementsAre("side", "main1", "takes side"));
  EXPECT_EQ(range->back().id, merged.id().hex());
}

TEST(VzBackend, CommitLog) {
  VzTestWorkspace ws;
  auto vz = ws.open();
  auto log = vz->get_commit_log_entries();
  ASSERT_TRUE(log.has_value());
  // "@" and the root, whose ids are all zeros in the native store.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(log->back().id, ws.store()->root_commit_id().hex());
  // The root's empty description leaves the label ending in a space after the two short ids.
  EXPECT_EQ(log->back().label, "000000000000 000000000000 ");

  auto tip = ws.root_commit();
  // 101 new commits plus the root make more than 100 commits, so the log is cut to 100.
  for (int i = 0; i < 101; ++i) tip = ws.commit({tip}, Files{{"f", file(std::to_string(i))}}, "Fix\r\nmore");
  ws.edit(tip);
  log = ws.open()->get_commit_log_entries();
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(log->size(), 100u);
  // The newest entry is the tip, and its label summary stops at "\r\n".
  EXPECT_EQ(log->front().id, tip.id().hex());
  EXPECT_EQ(log->front().label,
            tip.change_id().hex().substr(0, 12) + " " + tip.id().hex().substr(0, 12) + " Fix");
}

TEST(VzBackend, RangesAndTheWorkingCopy) {
  VzTestWorkspace ws;
  const auto base = ws.commit({ws.root_commit()}, Files{{"a.txt", file("one\n")}, {"b.txt", file("bee\n")}}, "base");
  const auto wc = ws.commit(
      {base}, Files{{"a.txt", file("two\n")}, {"b.txt", file("bee\n")}, {"web/node_modules/x.js", file("x\n")}}, "");
  ws.edit(wc);
  ws.bookmark("main", base);
  auto vz = ws.open();
  EXPECT_THAT(*vz->get_range_changed_files("main", "@"), ElementsAre("a.txt"));
  EXPECT_THAT(*vz->get_range_changed_files("@", "@"), IsEmpty());
  EXPECT_EQ(*vz->get_range_diff("@", "@", false), "");
  // The merge_base flag makes no difference, and the diff matches "@"'s own commit diff because
  // main is its parent.
  const std::string range = *vz->get_range_diff("main", "@", true);
  EXPECT_EQ(range, "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1,1 +1,1 @@\n-one\n+two\n");
  EXPECT_EQ(*vz->get_range_diff("main", "@", false), range);
  EXPECT_EQ(vz->get_commit("@")->diff, range);
  EXPECT_THAT(*vz->get_working_tree_changed_files(), ElementsAre("a.txt"));
  // An unresolvable git-style end fails the whole range diff with the hint.
  EXPECT_EQ(error_of(vz->get_range_diff("main", "HEAD", false)), "'HEAD' is git syntax, use '@-' instead");

  // The working copy's new sides are the files on disk; the paths are those
  // "@" changes as recorded.
  ws.write("a.txt", "three\n");
  // b.txt changed only on disk and is left out, because "@" as recorded does not change it;
  // a.txt's new side is read from disk.
  ws.write("b.txt", "changed on disk only\n");
  const std::string disk = *vz->get_working_tree_diff(false);
  EXPECT_EQ(disk, "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1,1 +1,1 @@\n-one\n+three\n");
  // The staged flag makes no difference to the working-tree diff.
  EXPECT_EQ(*vz->get_working_tree_diff(true), disk);
  std::filesystem::remove(ws.root() / "a.txt");
  // A file missing from disk is shown as deleted.
  EXPECT_THAT(*vz->get_working_tree_diff(false), HasSubstr("deleted file mode 100644\n"));
}

}  // namespace
}  // namespace ombrel_cli
