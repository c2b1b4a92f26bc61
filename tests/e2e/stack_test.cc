// The stack workflow end to end: the built omb against the local platform
// server and real repositories (a bare origin and a checkout). A `git` first
// on PATH records every invocation before running the real one, so the tests
// see which git commands ran, with which arguments.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

// Both are request targets on the server; kOpenPulls includes its query and is registered with
// answer_target, while kRepo is registered with answer and extended with /pulls for pull request
// creation.
constexpr const char* kOpenPulls = "/v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=100";
constexpr const char* kRepo = "/v1/repositories/acme/widgets";

class StackTest : public ::testing::Test {
 protected:
  // origin_ is a bare repository with main as its initial branch, the remote that local_ pushes to
  // and omb fetches from.
  StackTest() : origin_(GitRepoOptions{.initial_branch = "main", .bare = true}) {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    // The tools bin directory goes first on omb's PATH, so when omb runs git it finds the wrapper
    // written below.
    omb_.set_env("PATH", (tools_.path() / "bin").string() + ":" + std::getenv("PATH"));

    local_.write("README.md", "widgets\n");
    local_.commit_all("first");
    local_.git({"remote", "add", "origin", origin_.path().string()});
    // origin gets main now, so the branches pushed later share a base with it.
    local_.git({"push", "-q", "origin", "main"});

    // The wrapper appends its arguments, one line per call, to git.log and then execs /usr/bin/git
    // with the same arguments, so the log records what omb asked while real git still does the
    // work; "$*" joins arguments with spaces, so the log cannot tell an argument holding a space
    // from two arguments.
    tools_.write("bin/git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tools_.path() / "git.log").string() +
                                "'\nexec /usr/bin/git \"$@\"\n");
    // owner_all gives the owner read, write and execute, and the script needs execute to run from
    // PATH.
    std::filesystem::permissions(tools_.path() / "bin/git", std::filesystem::perms::owner_all);
  }

  // args is taken by value so "stack" can be prepended in place; every stack run uses the checkout
  // as its working directory.
  OmbResult stack(std::vector<std::string> args) {
    args.insert(args.begin(), "stack");
    OmbRunOptions options;
    options.cwd = local_.path();
    return omb_.run(args, options);
  }

  // The git commands omb ran since the last call.
  std::string git_log() {
    const auto path = tools_.path() / "git.log";
    // No file means no git call since the last read.
    if (!std::filesystem::exists(path)) return "";
    std::string text = read_file(path);
    // Removing the log after reading is what limits each call to the commands since the previous
    // one; tests call it with the result discarded to drop setup noise.
    std::filesystem::remove(path);
    return text;
  }

  // git's output keeps its trailing newline, hence the "\n" in every check against this.
  std::string current_branch() const { return local_.git({"branch", "--show-current"}); }

  // A commit on the current branch adding `file`; its id.
  std::string commit_on(const std::string& branch, const std::string& file) {
    // The subject names the branch, so submit's title shows where it came from.
    local_.write(file, branch + "\n");
    // commit_all returns the new commit's id, which tests compare against origin's and the
    // checkout's refs; e.g. ("feat-a", "a.txt") gives the subject "feat-a: a.txt".
    return local_.commit_all(branch + ": " + file);
  }

  HttpServer server_;
  OmbRunner omb_;
  GitRepo origin_;
  GitRepo local_;
  TempDir tools_;
};

// create makes the branch with a single checkout -b and contacts no server.
TEST_F(StackTest, CreateSubmitAndMoveAlongTheStack) {
  OmbResult r = stack({"create", "feat-a", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"branch\": \"feat-a\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(git_log(), "checkout -b feat-a\n");
  EXPECT_EQ(server_.request_count(), 0u);
  const std::string a_head = commit_on("feat-a", "a.txt");

  // No open pull request yet: the branch is pushed and one is opened.
  server_.answer_target("GET", kOpenPulls, HttpResponse::json(R"({"items": []})"));
  server_.answer("GET", kRepo, HttpResponse::json(R"({"defaultBranch": "main"})"));
  server_.answer("POST", std::string(kRepo) + "/pulls",
                 HttpResponse::json(R"({"number": 1, "url": "https://ombrel.test/acme/widgets/pull/1"})", 201));
  r = stack({"submit", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The server answered pull/1; the output is expected to say pulls/1.
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"base\": \"main\",\n  \"branch\": \"feat-a\",\n  \"created\": true,\n  \"ok\": true,\n"
            "  \"pullRequest\": {\n    \"number\": 1,\n    \"url\": \"https://ombrel.test/acme/widgets/pulls/1\"\n"
            "  }\n}\n");
  // submit reads the branch and the last commit's subject before pushing, and that subject becomes
  // the title in the creation body.
  EXPECT_EQ(git_log(), "branch --show-current\nlog -1 --pretty=%s\npush -u origin HEAD\n");
  // origin holds feat-a at exactly the local commit, so the push reached origin.
  EXPECT_EQ(origin_.rev_parse("feat-a"), a_head);
  const auto posts = server_.requests_to("POST", std::string(kRepo) + "/pulls");
  ASSERT_EQ(posts.size(), 1u);
  // Flags not given are sent as empty lists, a null body and draft false.
  EXPECT_EQ(posts[0].body,
            R"({"assignees":[],"base":"main","body":null,"draft":false,"head":"feat-a","labels":[],)"
            R"("reviewers":[],"title":"feat-a: a.txt"})");

  r = stack({"create", "feat-b"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  commit_on("feat-b", "b.txt");
  // Clears the log of feat-b's creation so the next check sees only prev's git calls.
  git_log();

  // prev follows the explicit link even though feat-b's base is main.
  server_.answer_target("GET", kOpenPulls,
                        HttpResponse::json(R"([{"number": 1, "headBranch": "feat-a", "baseBranch": "main"},
                           {"number": 2, "headBranch": "feat-b", "baseBranch": "main", "stack": {"parentNumber": 1}}])"));
  r = stack({"prev", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"branch\": \"feat-a\",\n  \"direction\": \"prev\",\n  \"from\": {\n    \"baseBranch\": \"main\",\n"
            "    \"headBranch\": \"feat-b\",\n    \"number\": 2,\n    \"stack\": {\n      \"parentNumber\": 1\n    }\n"
            "  },\n  \"ok\": true,\n  \"to\": {\n    \"baseBranch\": \"main\",\n    \"headBranch\": \"feat-a\",\n"
            "    \"number\": 1\n  }\n}\n");
  // prev first confirms refs/heads/feat-a exists locally, so no fetch comes before the switch;
  // --end-of-options keeps the name from being read as an option.
  EXPECT_EQ(git_log(), "branch --show-current\nrev-parse --verify refs/heads/feat-a\nswitch --end-of-options feat-a\n");
  EXPECT_EQ(current_branch(), "feat-a\n");

  // A submit with an open pull request pushes nothing.
  r = stack({"submit", "-R", "acme/widgets", "--draft", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("\"created\": false"), std::string::npos) << r.stdout_bytes;
  // Only the branch is read: no subject lookup and no push when the branch's pull request is
  // already open.
  EXPECT_EQ(git_log(), "branch --show-current\n");
}

// feat-c exists on origin but is deleted locally, so next must fetch it before it can switch.
TEST_F(StackTest, NextFetchesAChildBranchOnlyTheOriginHas) {
  local_.branch("feat-a");
  local_.checkout("feat-a");
  commit_on("feat-a", "a.txt");
  local_.branch("feat-c");
  local_.checkout("feat-c");
  const std::string c_head = commit_on("feat-c", "c.txt");
  local_.git({"push", "-q", "origin", "feat-a", "feat-c"});
  local_.checkout("feat-a");
  local_.git({"branch", "-D", "feat-c"});
  git_log();

  // Two open pull requests have feat-a as base, #9 and #12; the expected git calls show next going
  // to feat-c from #9, and "other" is never fetched.
  server_.answer_target("GET", kOpenPulls,
                        HttpResponse::json(R"([{"number": 9, "headBranch": "feat-c", "baseBranch": "feat-a"},
                           {"number": 4, "headBranch": "feat-a", "baseBranch": "main"},
                           {"number": 12, "headBranch": "other", "baseBranch": "feat-a"}])"));
  OmbResult r = stack({"next", "-R", "acme/widgets"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // rev-parse fails for the missing branch, so omb fetches exactly refs/heads/feat-c into the same
  // local ref, then switches to it.
  EXPECT_EQ(git_log(),
            "branch --show-current\nrev-parse --verify refs/heads/feat-c\nfetch --end-of-options origin refs/heads/feat-c:refs/heads/feat-c\n"
            "switch --end-of-options feat-c\n");
  EXPECT_EQ(current_branch(), "feat-c\n");
  // The fetched branch points at the commit made before the local branch was deleted.
  EXPECT_EQ(local_.head(), c_head);

  // From the top of the stack there is nowhere to go.
  r = stack({"next", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("current PR has no stack child"));
  // No pull request has feat-c as base, so the run ends after reading the branch and asks git
  // nothing else.
  EXPECT_EQ(git_log(), "branch --show-current\n");
}

// The child branch gone exists neither locally nor on origin.
TEST_F(StackTest, ABranchNowhereToBeFoundEndsAfterTheFetch) {
  local_.branch("feat-a");
  local_.checkout("feat-a");
  git_log();
  server_.answer_target("GET", kOpenPulls,
                        HttpResponse::json(R"([{"number": 1, "headBranch": "feat-a", "baseBranch": "main"},
                           {"number": 2, "headBranch": "gone", "baseBranch": "feat-a"}])"));
  OmbResult r = stack({"next", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  // The failed fetch ends the run with git's message and an empty stdout; no switch follows, so
  // the checkout stays on feat-a.
  EXPECT_EQ(r.stderr_bytes, error_line("git fetch origin gone:gone failed: fatal: couldn't find remote ref refs/heads/gone"));
  EXPECT_EQ(git_log(), "branch --show-current\nrev-parse --verify refs/heads/gone\n"
                       "fetch --end-of-options origin refs/heads/gone:refs/heads/gone\n");
  EXPECT_EQ(current_branch(), "feat-a\n");
}

// feat-b is cut from feat-a, then feat-a gains a2.txt, leaving feat-b on feat-a's old tip.
TEST_F(StackTest, RestackRebasesOntoTheMovedParent) {
  local_.branch("feat-a");
  local_.checkout("feat-a");
  commit_on("feat-a", "a.txt");
  local_.branch("feat-b");
  local_.checkout("feat-b");
  commit_on("feat-b", "b.txt");
  local_.checkout("feat-a");
  const std::string moved = commit_on("feat-a", "a2.txt");
  local_.checkout("feat-b");
  git_log();

  // PR 2's base says main but its stack parent is #1, and the output names feat-a as base, so
  // restack follows the parent link.
  server_.answer_target("GET", kOpenPulls,
                        HttpResponse::json(R"([{"number": 1, "headBranch": "feat-a", "baseBranch": "main"},
                           {"number": 2, "headBranch": "feat-b", "baseBranch": "main", "stack": {"parentNumber": 1}}])"));
  OmbResult r = stack({"restack", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Only the start of the output is pinned.
  EXPECT_TRUE(r.stdout_bytes.starts_with("{\n  \"base\": \"feat-a\",\n  \"branch\": \"feat-b\",\n  \"ok\": true,\n"))
      << r.stdout_bytes;
  // The rebase names the parent by its full ref; afterwards feat-b's parent commit is the moved
  // tip, so its single commit was replayed on top.
  EXPECT_EQ(git_log(), "branch --show-current\nrev-parse --verify refs/heads/feat-a\nrebase --end-of-options refs/heads/feat-a\n");
  EXPECT_EQ(local_.rev_parse("feat-b~1"), moved);
  EXPECT_EQ(current_branch(), "feat-b\n");
}

TEST_F(StackTest, MetadataCommandsSendTheirRequests) {
  // The default answer serves every request that has no answer of its own.
  server_.set_default(HttpResponse::json(R"({"ok": true})"));
  local_.branch("feat-a");
  local_.checkout("feat-a");
  server_.answer_target("GET", kOpenPulls, HttpResponse::json(R"([{"number": 4, "headBranch": "feat-a"}])"));

  // Without --parent or --clear, track fails before any git call or request.
  OmbResult r = stack({"track", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: stack track requires --parent <number> or --clear"));
  EXPECT_EQ(git_log(), "");
  EXPECT_EQ(server_.request_count(), 0u);

  // With both --pull and --parent, track needs neither git nor the pull list: its PUT is the first
  // request recorded.
  ASSERT_EQ(stack({"track", "--pull", "7", "--parent", "3", "-R", "acme/widgets"}).exit_code(), 0);
  EXPECT_EQ(git_log(), "");
  // Without --pull, track --clear and sync read the current branch and fetch the open pulls to
  // find feat-a's pull request, #4, then act on it; sync --pull 5 goes straight to its POST.
  ASSERT_EQ(stack({"track", "--clear", "-R", "acme/widgets"}).exit_code(), 0);
  ASSERT_EQ(stack({"sync", "-R", "acme/widgets"}).exit_code(), 0);
  ASSERT_EQ(stack({"sync", "--pull", "5", "--parent", "2", "-R", "acme/widgets"}).exit_code(), 0);
  r = stack({"log", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // log prints the default answer as its JSON output.
  EXPECT_EQ(r.stdout_bytes, "{\n  \"ok\": true\n}\n");

  std::vector<std::string> sent;
  for (const HttpRequest& q : server_.requests()) sent.push_back(q.method + " " + q.target + " " + q.body);
  // Requests follow the order of the commands; --clear and a sync without --parent both send
  // parentNumber null.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "PUT /v1/repositories/acme/widgets/pulls/7/stack-parent {\"parentNumber\":3}",
                      std::string("GET ") + kOpenPulls + " ",
                      "PUT /v1/repositories/acme/widgets/pulls/4/stack-parent {\"parentNumber\":null}",
                      std::string("GET ") + kOpenPulls + " ",
                      "POST /v1/repositories/acme/widgets/pulls/4/stack-sync-children {\"parentNumber\":null}",
                      "POST /v1/repositories/acme/widgets/pulls/5/stack-sync-children {\"parentNumber\":2}",
                      "GET /v1/repositories/acme/widgets/pulls/stack-events ",
                  }));
}

// Three failures, each leaving git where it was: prev stops after reading the branch, submit sends
// no creation request, and create reports git's own refusal.
TEST_F(StackTest, FailuresStopBeforeGitChangesAnything) {
  server_.answer_target("GET", kOpenPulls, HttpResponse::json(R"([{"number": 1, "headBranch": "feat-a"}])"));
  // main has no open pull request.
  OmbResult r = stack({"prev", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("no open pull request found for branch main"));
  EXPECT_EQ(git_log(), "branch --show-current\n");

  // A failing push sends no creation request.
  server_.answer("GET", kRepo, HttpResponse::json(R"({"name": "widgets"})"));
  // Pointing origin at a path that does not exist makes the push fail.
  local_.git({"remote", "set-url", "origin", (tools_.path() / "missing.git").string()});
  r = stack({"submit", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  // Only the start of the error is pinned; the rest is git's own message.
  EXPECT_TRUE(r.stderr_bytes.starts_with(std::string(kErrorPrefix) + "git push -u origin HEAD failed: "))
      << r.stderr_bytes;
  // The push comes before the creation request, so its failure leaves no pull request behind.
  EXPECT_EQ(server_.requests_to("POST", std::string(kRepo) + "/pulls").size(), 0u);

  // An existing branch: git's refusal, nothing printed.
  r = stack({"create", "main"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("git checkout -b main failed: fatal: a branch named 'main' already exists"));
}

// A branch name from the server reaches git only when git reads it as that
// branch and nothing else: an option, a glob or refspec (the child "*" once
// made `git fetch origin *:*` create branches and fast-forward the local
// main), a revision range or a control character ends next, prev and
// restack with an error before git is asked anything about it, and no ref
// moves.
TEST_F(StackTest, HostileBranchNamesFromTheServerNeverReachGit) {
  using nlohmann::json;
  // origin's main is ahead of the local one, as a forced or glob refspec
  // would show.
  commit_on("main", "later.txt");
  // The push then hard reset leave origin's main one commit ahead of the local main.
  local_.git({"push", "-q", "origin", "main"});
  local_.git({"reset", "-q", "--hard", "HEAD~1"});
  local_.branch("feat-a");
  local_.checkout("feat-a");
  // refs is the full local ref list before any run; each run must leave it identical.
  const std::string refs = local_.git({"for-each-ref"});
  git_log();

  struct Name {
    const char* name;
    const char* quoted;  // as the error shows it
  };
  // The names cover glob characters, refspec syntax, a forcing plus, an option, a revision range,
  // a caret, HEAD and control characters; each must be rejected.
  const Name names[] = {
      {"*", R"("*")"},
      {"refs/heads/*", R"("refs/heads/*")"},
      {"main:main", R"("main:main")"},
      {"+main", R"("+main")"},
      {"--upload-pack=touch pwned", R"("--upload-pack=touch pwned")"},
      {"main..feat-a", R"("main..feat-a")"},
      {"a?b", R"("a?b")"},
      {"[ab]", R"("[ab]")"},
      {"^main", R"("^main")"},
      {"HEAD", R"("HEAD")"},
      {"x\x1b]52;c;eA==\x07", R"("x\u{1b}]52;c;eA==\u{7}")"},
      {"a\u009b2J", R"("a\u{9b}2J")"},
  };
  struct Move {
    const char* command;
    const char* what;  // how the error names the branch
    // The open pull requests, feat-a's first, with the hostile name placed.
    std::function<json(const std::string&)> pulls;
  };
  // next meets the name as a child's head; prev and the first restack meet it as the head of
  // feat-a's stack parent #2; the second restack meets it as feat-a's own baseBranch. Four moves
  // by twelve names make 48 runs.
  const Move moves[] = {
      {"next", "pull request head branch",
       [](const std::string& name) {
         return json::array({{{"number", 1}, {"headBranch", "feat-a"}, {"baseBranch", "main"}},
                             {{"number", 2}, {"headBranch", name}, {"baseBranch", "feat-a"}}});
       }},
      {"prev", "pull request head branch",
       [](const std::string& name) {
         return json::array({{{"number", 1}, {"headBranch", "feat-a"}, {"baseBranch", "main"}, {"stack", {{"parentNumber", 2}}}},
                             {{"number", 2}, {"headBranch", name}, {"baseBranch", "main"}}});
       }},
      {"restack", "rebase target",
       [](const std::string& name) {
         return json::array({{{"number", 1}, {"headBranch", "feat-a"}, {"baseBranch", "main"}, {"stack", {{"parentNumber", 2}}}},
                             {{"number", 2}, {"headBranch", name}, {"baseBranch", "main"}}});
       }},
      {"restack", "rebase target",
       [](const std::string& name) {
         return json::array({{{"number", 1}, {"headBranch", "feat-a"}, {"baseBranch", name}}});
       }},
  };
  for (const Move& move : moves) {
    for (const Name& n : names) {
      SCOPED_TRACE(std::string(move.command) + " " + n.quoted);
      // Each run replaces the open-pull answer with this move's list for this name.
      server_.answer_target("GET", kOpenPulls, HttpResponse::json(move.pulls(n.name).dump()));
      OmbResult r = stack({move.command, "-R", "acme/widgets"});
      EXPECT_EQ(r.exit_code(), 1);
      EXPECT_EQ(r.stdout_bytes, "");
      EXPECT_EQ(r.stderr_bytes, error_line(std::string(move.what) + " " + n.quoted + " is not a valid branch name"));
      // Only the branch read reaches git; the name is rejected before any rev-parse, fetch, switch
      // or rebase.
      EXPECT_EQ(git_log(), "branch --show-current\n");
      EXPECT_EQ(local_.git({"for-each-ref"}), refs);
      EXPECT_EQ(current_branch(), "feat-a\n");
    }
  }
  // A file named pwned in the checkout would show that the --upload-pack name reached git as an
  // option.
  EXPECT_FALSE(std::filesystem::exists(local_.path() / "pwned"));
}

// A name git reads loosely on its own ("heads/main" is refs/heads/main)
// reaches git spelled out in full: the child's branch of that name is
// fetched into a local branch of that name, and the local main stays.
TEST_F(StackTest, NextFetchesExactlyTheNamedBranch) {
  // main's tip before origin's main moves ahead; it must be unchanged at the end.
  const std::string old_main = local_.head();
  commit_on("main", "later.txt");
  local_.git({"push", "-q", "origin", "main"});
  local_.git({"reset", "-q", "--hard", "HEAD~1"});
  local_.branch("feat-a");
  local_.checkout("feat-a");
  // git's own short forms would read "heads/main" as main here too.
  local_.git({"switch", "-q", "-c", "heads/main"});
  const std::string child = commit_on("heads/main", "child.txt");
  local_.git({"push", "-q", "origin", "refs/heads/heads/main:refs/heads/heads/main"});
  local_.git({"switch", "-q", "feat-a"});
  local_.git({"branch", "-D", "heads/main"});
  git_log();

  server_.answer_target("GET", kOpenPulls,
                        HttpResponse::json(R"([{"number": 1, "headBranch": "feat-a", "baseBranch": "main"},
                           {"number": 2, "headBranch": "heads/main", "baseBranch": "feat-a"}])"));
  OmbResult r = stack({"next", "-R", "acme/widgets"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // rev-parse and fetch name refs/heads/heads/main in full; only switch takes the short name, once
  // the branch exists locally.
  EXPECT_EQ(git_log(),
            "branch --show-current\nrev-parse --verify refs/heads/heads/main\n"
            "fetch --end-of-options origin refs/heads/heads/main:refs/heads/heads/main\n"
            "switch --end-of-options heads/main\n");
  // Local main still points at its old commit, so the fetch did not fast-forward it from origin's
  // main.
  EXPECT_EQ(local_.rev_parse("refs/heads/main"), old_main);
  EXPECT_EQ(local_.rev_parse("refs/heads/heads/main"), child);
  EXPECT_EQ(current_branch(), "heads/main\n");
}

}  // namespace
}  // namespace ombrel_cli::testing
