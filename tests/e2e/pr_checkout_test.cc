// `omb pr checkout` end to end: the head branch of the pull request is
// fetched from a local bare origin into the branch of the same name and
// checked out, with git's own messages passing through. A `git` on PATH that
// logs its arguments shows which git commands ran.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

constexpr const char* kPull = "/v1/repositories/acme/widgets/pulls/5";

class PrCheckoutTest : public ::testing::Test {
 protected:
  PrCheckoutTest() : origin_(GitRepoOptions{.initial_branch = "main", .bare = true}) {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");

    local_.write("README.md", "widgets\n");
    local_.commit_all("first");
    local_.git({"remote", "add", "origin", origin_.path().string()});
    local_.branch("feat");
    local_.checkout("feat");
    local_.write("feature.txt", "new\n");
    feat_commit_ = local_.commit_all("feature");
    local_.git({"push", "-q", "origin", "main", "feat"});
    local_.checkout("main");
    local_.git({"branch", "-D", "feat"});

    // A git that records every invocation, then runs the real one.
    const std::string real_git = "/usr/bin/git";
    tools_.write("bin/git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tools_.path() / "git.log").string() +
                                "'\nexec " + real_git + " \"$@\"\n");
    std::filesystem::permissions(tools_.path() / "bin/git", std::filesystem::perms::owner_all);
  }

  OmbResult checkout(const std::string& number = "5") {
    OmbRunOptions options;
    options.cwd = local_.path();
    options.env = {{"PATH", (tools_.path() / "bin").string() + ":" + std::getenv("PATH")}};
    return omb_.run({"pr", "checkout", number, "-R", "acme/widgets", "--json"}, options);
  }

  std::string git_log() const {
    return std::filesystem::exists(tools_.path() / "git.log") ? read_file(tools_.path() / "git.log") : "";
  }

  HttpServer server_;
  OmbRunner omb_;
  GitRepo origin_;
  GitRepo local_;
  TempDir tools_;
  std::string feat_commit_;
};

TEST_F(PrCheckoutTest, FetchesTheHeadBranchAndChecksItOut) {
  server_.answer("GET", kPull, HttpResponse::json(R"({"detail": {"number": 5, "headRefName": "feat"}})"));
  OmbResult r = checkout();
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"branch\": \"feat\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(local_.git({"branch", "--show-current"}), "feat\n");
  EXPECT_EQ(local_.rev_parse("feat"), feat_commit_);
  EXPECT_EQ(git_log(), "fetch --end-of-options origin refs/heads/feat:refs/heads/feat\ncheckout feat --\n");
  // git's own messages reach the terminal (here: the captured stderr).
  EXPECT_NE(r.stderr_bytes.find("feat"), std::string::npos) << r.stderr_bytes;
}

// git reads a short refspec side loosely ("heads/main" is main): the head
// branch is fetched spelled out in full, so a pull request whose branch is
// named "heads/main" leaves the local main where it was.
TEST_F(PrCheckoutTest, FetchesExactlyTheNamedBranch) {
  const std::string main_commit = local_.head();
  local_.write("later.txt", "later\n");
  local_.commit_all("later");
  local_.git({"push", "-q", "origin", "main"});
  local_.git({"reset", "-q", "--hard", main_commit});
  local_.git({"push", "-q", "origin", feat_commit_ + ":refs/heads/heads/main"});
  server_.answer("GET", kPull, HttpResponse::json(R"({"headRefName": "heads/main"})"));
  OmbResult r = checkout();
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(git_log(), "fetch --end-of-options origin refs/heads/heads/main:refs/heads/heads/main\n"
                       "checkout heads/main --\n");
  EXPECT_EQ(local_.rev_parse("refs/heads/main"), main_commit);
  EXPECT_EQ(local_.rev_parse("refs/heads/heads/main"), feat_commit_);
  EXPECT_EQ(local_.head(), feat_commit_);
  EXPECT_EQ(local_.git({"branch", "--show-current"}), "heads/main\n");
}

TEST_F(PrCheckoutTest, AMissingBranchEndsAfterTheFetch) {
  server_.answer("GET", kPull, HttpResponse::json(R"({"headRefName": "gone"})"));
  OmbResult r = checkout();
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_TRUE(r.stderr_bytes.ends_with(std::string(kErrorPrefix) + "git fetch failed\n")) << r.stderr_bytes;
  EXPECT_EQ(git_log(), "fetch --end-of-options origin refs/heads/gone:refs/heads/gone\n");
  EXPECT_EQ(local_.git({"branch", "--show-current"}), "main\n");
}

TEST_F(PrCheckoutTest, AHostileHeadNameIsRefusedAndNothingRuns) {
  const char* hostile[] = {
      R"({"headRefName": "--upload-pack=touch pwned"})",
      R"({"headRefName": "main..feat"})",
      R"({"headRefName": "x:refs/heads/main"})",
      R"({"headRefName": "a\u001b[31mred"})",
      R"({"headRefName": "feat.lock"})",
  };
  const char* shown[] = {
      R"("--upload-pack=touch pwned")",
      R"("main..feat")",
      R"("x:refs/heads/main")",
      R"("a\u{1b}[31mred")",
      R"("feat.lock")",
  };
  for (size_t i = 0; i < std::size(hostile); ++i) {
    server_.answer("GET", kPull, HttpResponse::json(hostile[i]));
    OmbResult r = checkout();
    EXPECT_EQ(r.exit_code(), 1) << hostile[i];
    EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "pull request head branch " + shown[i] +
                                  " is not a valid branch name\n");
  }
  EXPECT_EQ(git_log(), "");
  EXPECT_FALSE(std::filesystem::exists(local_.path() / "pwned"));
}

TEST_F(PrCheckoutTest, AnAnswerWithoutHeadBranchRunsNothing) {
  server_.answer("GET", kPull, HttpResponse::json(R"({"headBranch": "feat", "headRefName": " "})"));
  OmbResult r = checkout();
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "pull response did not include headRefName\n");
  EXPECT_EQ(git_log(), "");
}

}  // namespace
}  // namespace ombrel_cli::testing
