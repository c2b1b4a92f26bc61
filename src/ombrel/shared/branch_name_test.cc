#include "ombrel/shared/branch_name.h"

#include <string>

#include <gtest/gtest.h>

#include "common/process.h"

namespace ombrel_cli::ombrel {
namespace {

const std::string kNames[] = {
    "feat", "feat/login", "a.b", "v1.2-fix", "ünïcode", "x@y", "a/b/c", "release_2024",
    "", "-rf", "--upload-pack=x", "HEAD", "@", "a..b", "a:b", "a b", "a\tb", "a\nb", std::string("a\0b", 3),
    "a\x7f", "a~1", "a^", "a?", "a*", "a[b", "a\\b", "x.lock", "a/x.lock/b", ".hidden", "a/.b", "/a", "a/",
    "a//b", "a.", "a@{1}", "feat/", "refs/heads/ok", "+feat", "a+b", "heads/main", "a\u009b2J", "a\u00a0b",
};

bool git_accepts(const std::vector<std::string>& args) {
  common::ProcessSpec spec;
  spec.argv = {"git", "check-ref-format"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env_set = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", "/nonexistent"}};
  auto run = common::run_captured(spec);
  EXPECT_TRUE(run) << run.error().message();
  return run && run->status.success();
}

// git itself is the reference: a name is valid when both
// `git check-ref-format --branch NAME` and `git check-ref-format
// refs/heads/NAME` accept it. Refused beyond that: names starting with "-",
// which git reads as options, "+", which makes a refspec a forced update,
// "@", which git reads as HEAD wherever a revision is expected, and names
// holding a C1 control, which git echoes to the terminal.
TEST(IsValidBranchName, AgreesWithGit) {
  for (const std::string& name : kNames) {
    if (name.find('\0') != std::string::npos || name.starts_with("-") || name.starts_with("+") || name == "@" ||
        name.find("\u009b") != std::string::npos) {
      EXPECT_FALSE(is_valid_branch_name(name)) << name;
      continue;
    }
    const bool git_verdict = git_accepts({"--branch", name}) && git_accepts({"refs/heads/" + name});
    EXPECT_EQ(is_valid_branch_name(name), git_verdict) << "[" << name << "]";
  }
}

TEST(CheckServerBranchName, NamesTheRefusedBranchQuoted) {
  EXPECT_TRUE(check_server_branch_name("rebase target", "feat/a"));
  auto refused = check_server_branch_name("rebase target", "*\x1b[2J");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "rebase target \"*\\u{1b}[2J\" is not a valid branch name");
}

TEST(BranchRefspec, NamesBothSidesInFull) {
  EXPECT_EQ(branch_refspec("heads/main"), "refs/heads/heads/main:refs/heads/heads/main");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
