// `omb diff --json` end to end in real git repositories.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "support/git_repo.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

class DiffJson : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("a.txt", "one\ntwo\nthree\n");
    repo_.write("sub/b.txt", "bee\n");
    repo_.commit_all("first");
    repo_.branch("feature");
    repo_.checkout("feature");
    repo_.write("a.txt", "one\n2\nthree\n");
    repo_.commit_all("second");
  }

  OmbResult diff(std::vector<std::string> args, std::filesystem::path cwd = {}) {
    OmbRunOptions options;
    options.cwd = cwd.empty() ? repo_.path() : cwd;
    args.insert(args.begin(), {"diff", "--json"});
    return omb_.run(args, options);
  }

  std::string diff_text(std::vector<std::string> args, std::filesystem::path cwd = {}) {
    OmbResult r = diff(std::move(args), cwd);
    EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    auto value = nlohmann::json::parse(r.stdout_bytes);
    EXPECT_EQ(value.size(), 1u);
    return value["diff"].get<std::string>();
  }

  GitRepo repo_;
  OmbRunner omb_;
};

TEST_F(DiffJson, CommitAndRangesShowTheChangedLine) {
  for (auto args : std::vector<std::vector<std::string>>{{"HEAD"}, {"main..feature"}, {"main...feature"},
                                                         {"main", "feature"}}) {
    SCOPED_TRACE(args[0]);
    std::string text = diff_text(args);
    EXPECT_NE(text.find("-two\n+2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("b.txt"), std::string::npos);
  }
}

TEST_F(DiffJson, WorkingTreeFromASubdirectory) {
  repo_.write("sub/b.txt", "bee\nbuzz\n");
  std::string text = diff_text({}, repo_.path() / "sub");
  EXPECT_NE(text.find("+buzz\n"), std::string::npos) << text;
}

TEST_F(DiffJson, CleanWorkingTreeIsAnEmptyDiff) {
  EXPECT_EQ(diff_text({}), "");
}

TEST_F(DiffJson, BadReferencesPrintNoJson) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"main..feature", "HEAD"},
       "Invalid arguments: when passing two refs, each argument must be a plain git ref, PR number, or PR URL"},
      {{"no-such-branch..feature"}, "invalid reference: no-such-branch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    OmbResult r = diff(c.args);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, "\x1b[91m\rerror:\x1b[0m " + c.error + "\n");
  }
}

TEST_F(DiffJson, OutsideARepository) {
  OmbResult r = omb_.run({"diff", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, "\x1b[91m\rerror:\x1b[0m not a repository\n");
  EXPECT_EQ(r.stdout_bytes, "");
}

TEST_F(DiffJson, AnEmptyRangeSideIsHead) {
  for (const auto& [typed, spelled] : std::vector<std::pair<std::string, std::string>>{
           {"main..", "main..HEAD"}, {"..main", "HEAD..main"}, {"main...", "main...HEAD"}}) {
    SCOPED_TRACE(typed);
    const std::string text = diff_text({typed});
    EXPECT_NE(text, "");
    EXPECT_EQ(text, diff_text({spelled}));
  }
}

// Text without the lines git's and this text may word apart: "index" lines
// (not written for the working tree).
std::string without_index_lines(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (!line.starts_with("index ")) out += line;
    at = end;
  }
  return out;
}

// Files whose lines are not all UTF-8, and their change: such lines keep
// their place, mark and line end in the text (decoded with U+FFFD), and a
// change in those bytes alone is a change.
struct BytesChange {
  const char* path;
  std::string before;
  std::string after;
};
const std::vector<BytesChange> kBytesChanges = {
    {"accent.txt", "caf\xe9\n", "caf\xe8\n"},                           // only bad bytes differ
    {"context.txt", "one\nbad\xff\nthree\n", "one\nbad\xff\nTHREE\n"},  // a bad line as context
    {"cut.txt", "ok\n\xc3", "ok\n\xc3\xa9"},                              // no line feed at the end
    {"crlf.txt", "x\xfe\r\ny\r\n", "x\xfd\r\ny\r\n"},
};

// The "diff" text of `omb diff --json` with `args` in `repo`.
std::string json_diff_text(const OmbRunner& omb, const GitRepo& repo, std::vector<std::string> args) {
  OmbRunOptions options;
  options.cwd = repo.path();
  args.insert(args.begin(), {"diff", "--json"});
  OmbResult r = omb.run(args, options);
  EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  return r.exit_code() == 0 ? nlohmann::json::parse(r.stdout_bytes)["diff"].get<std::string>() : std::string();
}

TEST(DiffJsonBytes, LinesThatAreNotUtf8ShowAsGitShowsThem) {
  GitRepo repo;
  OmbRunner omb;
  for (const BytesChange& c : kBytesChanges) repo.write(c.path, c.before);
  repo.commit_all("before");
  for (const BytesChange& c : kBytesChanges) repo.write(c.path, c.after);
  repo.commit_all("after");
  const auto text = [&](std::vector<std::string> args) { return json_diff_text(omb, repo, std::move(args)); };

  const std::string judge = to_utf8_lossy(repo.git({"diff", "HEAD~1", "HEAD"}));
  ASSERT_NE(judge.find("-caf\xef\xbf\xbd\n+caf\xef\xbf\xbd\n"), std::string::npos) << judge;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"HEAD~1..HEAD"}, {"HEAD~1", "HEAD"}, {"HEAD"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(text(args), judge);
  }
  // The same change in the working tree, and one file of the commit, are
  // rendered here rather than by the repository library.
  EXPECT_EQ(without_index_lines(text({"-f", "accent.txt", "HEAD"})),
            without_index_lines(to_utf8_lossy(repo.git({"diff", "HEAD~1", "HEAD", "--", "accent.txt"}))));
  repo.git({"reset", "-q", "HEAD~1"});
  EXPECT_EQ(without_index_lines(text({})), without_index_lines(to_utf8_lossy(repo.git({"diff"}))));
}

// A file whose name is not UTF-8 is part of the diff: its path is quoted
// with octal escapes as git writes it, and the patch applies with git.
TEST(DiffJsonPaths, AFileNamedInBytesThatAreNotUtf8IsListedAndItsPatchApplies) {
  GitRepo repo;
  OmbRunner omb;
  repo.write("caf\xe9.txt", "one\ntwo\n");
  repo.write("plain.txt", "a\n");
  repo.commit_all("before");
  repo.write("caf\xe9.txt", "one\nTWO\n");
  repo.write("plain.txt", "b\n");
  repo.write("na\xefve.txt", "added\n");
  repo.commit_all("after");
  const auto text = [&](std::vector<std::string> args) { return json_diff_text(omb, repo, std::move(args)); };
  // Applied in reverse to the commit's tree, each patch text gives back the
  // tree before it.
  const auto applies_in_reverse = [&](const std::string& patch) {
    repo.write(".git/omb.patch", patch);
    return repo.git({"apply", "--check", "--reverse", ".git/omb.patch"});
  };

  const std::string judge = repo.git({"diff", "HEAD~1", "HEAD"});
  ASSERT_NE(judge.find("diff --git \"a/caf\\351.txt\" \"b/caf\\351.txt\"\n"), std::string::npos) << judge;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"HEAD~1..HEAD"}, {"HEAD~1", "HEAD"}, {"HEAD"}}) {
    SCOPED_TRACE(args[0]);
    const std::string patch = text(args);
    EXPECT_EQ(patch, judge);
    EXPECT_EQ(applies_in_reverse(patch), "");
  }
  // Rendered here rather than by the repository library: one file of the
  // commit, and the change left in the working tree.
  const std::string one = text({"-f", "plain.txt", "HEAD"});
  EXPECT_EQ(without_index_lines(one), without_index_lines(repo.git({"diff", "HEAD~1", "HEAD", "--", "plain.txt"})));
  repo.git({"reset", "-q", "HEAD~1"});
  std::filesystem::remove(repo.path() / "na\xefve.txt");
  const std::string working = text({});
  EXPECT_NE(working.find("+++ \"b/caf\\351.txt\"\n"), std::string::npos) << working;
  EXPECT_EQ(without_index_lines(working), without_index_lines(repo.git({"diff"})));
  EXPECT_EQ(applies_in_reverse(working), "");
}

// The working tree's attributes name a file's diff driver in the patches of
// commits and ranges, as in git's: here one whose function lines, shown
// after a hunk's ranges, start with "# section" (lines git would not take
// for one by itself). The index's do not: git reads no index for a patch
// between two commits.
TEST(DiffJsonAttributes, TheWorkingTreeNamesTheDriver) {
  struct Placement {
    const char* name;
    std::function<void(GitRepo&)> place;
    bool names_driver;
  };
  const std::vector<Placement> placements = {
      {"nowhere", [](GitRepo&) {}, false},
      {"the top of the working tree, not tracked",
       [](GitRepo& r) { r.write(".gitattributes", "*.txt diff=sections\n"); }, true},
      {"the file's folder in the working tree",
       [](GitRepo& r) { r.write("sub/.gitattributes", "*.txt diff=sections\n"); }, true},
      {"the file's folder in the index alone",
       [](GitRepo& r) {
         r.write("sub/.gitattributes", "*.txt diff=sections\n");
         r.add({"sub/.gitattributes"});
         r.remove("sub/.gitattributes");
       },
       false},
      {"the top of the working tree, and the file's folder in the index alone",
       [](GitRepo& r) {
         r.write("sub/.gitattributes", "*.txt diff=sections\n");
         r.add({"sub/.gitattributes"});
         r.remove("sub/.gitattributes");
         r.write(".gitattributes", "*.md diff=sections\n");
       },
       false},
  };
  std::string text;
  for (int section = 1; section <= 2; ++section) {
    text += "# section " + std::to_string(section) + "\n";
    for (int line = 1; line <= 8; ++line) text += "- line " + std::to_string(line) + "\n";
  }
  OmbRunner omb;
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    GitRepo repo;
    repo.git({"config", "diff.sections.xfuncname", "^# section .*$"});
    repo.write("sub/s.txt", text);
    repo.commit_all("first");
    std::string changed = text;
    changed.replace(changed.rfind("- line 7"), 8, "- LINE 7");
    repo.write("sub/s.txt", changed);
    repo.commit_all("second");
    p.place(repo);

    const std::string judge = repo.git({"diff", "HEAD~1", "HEAD"});
    EXPECT_EQ(judge.find("@@ # section 2\n") != std::string::npos, p.names_driver) << judge;
    EXPECT_EQ(json_diff_text(omb, repo, {"HEAD~1..HEAD"}), judge);
    EXPECT_EQ(json_diff_text(omb, repo, {"HEAD"}), judge);
  }
}

// A patch between two commits does not read the index: one that cannot be
// read leaves it as git's.
TEST_F(DiffJson, ADamagedIndexLeavesCommitsAndRangesAlone) {
  repo_.write(".git/index", "DIRC and nothing else that an index holds");
  EXPECT_EQ(diff_text({"main..feature"}), repo_.git({"diff", "main..feature"}));
  EXPECT_EQ(diff_text({"HEAD"}), repo_.git({"diff", "HEAD~1", "HEAD"}));
}

TEST_F(DiffJson, AnObjectMissingFromTheStoreIsAnError) {
  // The working tree changes a.txt; the object of its committed text is gone.
  repo_.write("a.txt", "changed\n");
  const std::string blob = repo_.rev_parse("HEAD:a.txt");
  std::filesystem::remove(repo_.path() / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-f", "a.txt", "HEAD"}}) {
    OmbResult r = diff(args);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_TRUE(r.stderr_bytes.starts_with("\x1b[91m\rerror:\x1b[0m failed to read file: object not found"))
        << r.stderr_bytes;
  }
}

// Without --json the viewer needs a terminal: with none at all it fails
// cleanly and prints nothing on standard output.
TEST_F(DiffJson, WithoutJsonAndWithoutATerminalTheViewerFails) {
  OmbRunOptions options;
  options.cwd = repo_.path();
  OmbResult r = omb_.run({"diff"}, options);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, "\x1b[91m\rerror:\x1b[0m Inappropriate ioctl for device (os error 25)\n");
  EXPECT_EQ(r.stdout_bytes, "");
}

}  // namespace
}  // namespace ombrel_cli::testing
