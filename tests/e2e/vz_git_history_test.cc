// omb in an engine workspace over a git repository whose history is merged
// (many merges of side lines at one time, then a plain `git merge` of a side
// branch and a criss-cross pair of merges), its commit index built from the
// operation log as a workspace without one builds it: `diff --json` of "@"
// and "@-..@" names git's paths and applies where git's own change applies,
// and the viewer draws its first frame.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/diff_json.h"
#include "support/git_repo.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"
#include "support/vz_fixture_run.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

class VzGitHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forty merges of three-commit side lines, all at one time, as a long
    // history gives them; then, by real `git merge`s on its tip T:
    //   T - main change - main takes side - main takes side again
    //    \                 /                  /
    //     side change ------------------ side takes main
    const auto inline_file = [](std::string_view path, std::string_view bytes) {
      return "M 644 inline " + std::string(path) + "\ndata " + std::to_string(bytes.size()) + "\n" + std::string(bytes);
    };
    std::string stream;
    int mark = 0;
    const auto commit = [&](const std::string& branch, const std::vector<int>& parents, std::string_view files) {
      const std::string message = "commit " + std::to_string(++mark) + "\n";
      stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\ncommitter " + kGitName + " <" +
                kGitEmail + "> " + git_date(kGitEpochSeconds) + "\ndata " + std::to_string(message.size()) + "\n" +
                message;
      for (size_t i = 0; i < parents.size(); ++i) stream += (i == 0 ? "from :" : "merge :") + std::to_string(parents[i]) + "\n";
      stream += std::string(files) + "\n";
      return mark;
    };
    int tip = commit("main", {}, inline_file("a.txt", "one\ntwo\nthree\nfour\nfive\n") + inline_file("b.txt", "bee\n"));
    for (int round = 0; round < 40; ++round) {
      int side = tip;
      for (int i = 0; i < 3; ++i) side = commit("imported", {side}, "");
      tip = commit("main", {commit("main", {tip}, ""), side}, "");
    }
    git_.git({"fast-import", "--quiet"}, stream);
    git_.git({"reset", "-q", "--hard", "main"});
    git_.branch("side");
    git_.write("a.txt", "one\n2\nthree\nfour\nfive\n");
    git_.commit_all("main change");
    git_.checkout("side");
    git_.write("b.txt", "bee\nbuzz\n");
    git_.commit_all("side change");
    // Both merges at the same time as the side change.
    git_.git({"merge", "-q", "--no-ff", "-m", "side takes main", "main~0"});
    git_.checkout("main");
    git_.git({"merge", "-q", "--no-ff", "-m", "main takes side", "side~1"});
    git_.git({"merge", "-q", "--no-ff", "-m", "main takes side again", "side"});
    merged_ = git_.head();

    // The change on top, as git records it.
    git_.branch("feature");
    git_.checkout("feature");
    git_.write("a.txt", "one\n2\nthree\nfour\nFIVE\n");
    git_.write("c.txt", "sea\n");
    git_.remove("b.txt");
    git_.commit_all("change");
    git_.checkout("main");

    // The workspace: the working copy on main's merge, the same change
    // recorded in it, then its index dropped.
    run_vz_fixture({"init-git", ws_.string(), (git_.path() / ".git").string(), "main=" + merged_});
    write_file(ws_ / "a.txt", "one\n2\nthree\nfour\nFIVE\n");
    write_file(ws_ / "c.txt", "sea\n");
    fs::remove(ws_ / "b.txt");
    run_vz_fixture({"record", ws_.string()});
    for (const char* sub : {"op_links", "segments", "changed_paths"}) fs::remove_all(ws_ / ".vz/repo/index" / sub);
  }

  std::string diff_text(std::vector<std::string> args) { return omb_diff_json_text(omb_, std::move(args), ws_); }

  TempDir dir_;
  fs::path ws_ = dir_.path() / "ws";
  GitRepo git_;
  OmbRunner omb_;
  std::string merged_;
};

TEST_F(VzGitHistory, DiffOfTheCommitOnAMergeIsGits) {
  const std::vector<std::string> git_paths =
      diff_paths(git_.git({"diff", "--no-renames", "main", "feature"}));
  ASSERT_EQ(git_paths, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  const std::string feature_tree = git_.rev_parse("feature^{tree}");
  for (const char* rev : {"@", "@-..@"}) {
    SCOPED_TRACE(rev);
    const std::string text = diff_text({rev});
    EXPECT_EQ(diff_paths(text), git_paths) << text;
    // Applied to main's merge, the text gives the tree of git's change.
    auto applied = git_.git_result({"apply", "--index", "-"}, text);
    EXPECT_TRUE(applied.status.success()) << applied.stderr_bytes << text;
    EXPECT_EQ(git_.git({"write-tree"}), feature_tree + "\n") << text;
    git_.git({"reset", "-q", "--hard"});
    git_.git({"clean", "-q", "-fdx"});
  }
}

TEST_F(VzGitHistory, ViewerDrawsTheFirstFrame) {
  OmbRunOptions options;
  options.cwd = ws_;
  PtyDriver pty = omb_.start_pty({"diff", "@"}, options, 40, 120);
  ASSERT_TRUE(pty.wait_for_output("FIVE")) << pty.output();
  EXPECT_NE(pty.output().find("c.txt"), std::string::npos) << pty.output();
  pty.write("q");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace ombrel_cli::testing
