// `omb browse` end to end: the address printed, and handed to the browser
// opener found on PATH (a fake here, which records what it was given).
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/error_line.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory holding the fake xdg-open and its log.
class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest() {
    // The trailing slashes here do not appear in the printed addresses.
    omb_.set_env("OMBREL_WEB_URL", "https://ombrel.test//");
    // The fake opener notes its arguments and where its standard streams go.
    const fs::path opener = bin_.write("xdg-open",
                                       "#!/bin/sh\n"
                                       "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
                                       "printf '%s\\n' \"$*\" \"$a $b $c\" >> \"$OPENED_LOG\"\n"
                                       "exit \"${OPENER_STATUS:-0}\"\n");
    // owner_all makes the script executable. Putting bin_ first on PATH makes this xdg-open the
    // one omb finds.
    fs::permissions(opener, fs::perms::owner_all);
    omb_.set_env("PATH", bin_.path().string() + ":" + std::getenv("PATH"));
    // The log appears only once the opener has run, which the tests use to tell whether it ran at
    // all.
    omb_.set_env("OPENED_LOG", log().string());
  }

  fs::path log() const { return bin_.path() / "opened.log"; }

  TempDir bin_;
  OmbRunner omb_;
};

TEST_F(BrowseTest, PrintsThePullRequestAddressAndOpensIt) {
  OmbResult r = omb_.run({"browse", "pr", "42", "-R", "acme/api"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "https://ombrel.test/acme/api/pulls/42\n");
  EXPECT_EQ(r.stderr_bytes, "");
  // The second log line shows all three standard streams of the opener pointed at /dev/null.
  EXPECT_EQ(read_file(log()), "https://ombrel.test/acme/api/pulls/42\n/dev/null /dev/null /dev/null\n");
}

TEST_F(BrowseTest, NoOpenAndJsonOnlyPrint) {
  // "b" and "link" give the same results as "browse" here. Issue number 0 is accepted.
  OmbResult r = omb_.run({"b", "issue", "7", "-R", "acme/api", "--no-open"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "https://ombrel.test/acme/api/issues/7\n");

  r = omb_.run({"link", "issue", "0", "-R", "acme/api", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"url\": \"https://ombrel.test/acme/api/issues/0\"\n}\n");
  // Neither --no-open nor --json ran the opener.
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(BrowseTest, AFailingOpenerComesAfterTheAddress) {
  // The address is still printed first; the opener's non-zero status then makes the run exit 1.
  OmbResult r = omb_.run({"browse", "repo", "-R", "acme/api"}, {.env = {{"OPENER_STATUS", "3"}}});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "https://ombrel.test/acme/api\n");
  EXPECT_EQ(r.stderr_bytes,
            error_line("failed to open browser for https://ombrel.test/acme/api: xdg-open exited with status 3"));

  // No opener at all.
  r = omb_.run({"browse", "repo", "-R", "acme/api"}, {.env = {{"PATH", "/nonexistent"}}});
  // With PATH set to /nonexistent no opener can be found, and the system's error text is reported.
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("failed to open browser for https://ombrel.test/acme/api: No such file or "
                                       "directory (os error 2)"));
}

TEST_F(BrowseTest, TheRepositoryComesFromTheOriginRemote) {
  GitRepo repo;
  // An scp-style ssh origin still yields owner north and name tools.
  repo.git({"remote", "add", "origin", "git@ombrel.test:north/tools.git"});
  OmbResult r = omb_.run({"browse", "repo", "--no-open"}, {.cwd = repo.path()});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "https://ombrel.test/north/tools\n");

  // Outside a checkout, without -R: nothing is printed.
  r = omb_.run({"browse", "repo"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes,
            error_line("Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME"));
  EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace ombrel_cli::testing
