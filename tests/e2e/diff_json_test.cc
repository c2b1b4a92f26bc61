// `omb diff --json` end to end in real git repositories.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
