// `omb draft` end to end: the built binary in a real git repository, the
// local server standing in for the AI provider, a recording editor.
#include <fstream>
#include <sstream>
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

using nlohmann::json;

class AiDraft : public ::testing::Test {
 protected:
  // The commit "first" gives every later diff a base of "one\n", the origin variable sends
  // Anthropic requests to the local server, and the config picks that provider with the token "k".
  AiDraft() {
    repo_.write("a.txt", "one\n");
    repo_.commit_all("first");
    omb_.set_env("OMBREL_AI_ANTHROPIC_ORIGIN", server_.base_url());
    omb_.write_config("config.json", R"({"ai": {"provider": "anthropic", "tokens": {"anthropic": "k"}}})");
    // The editor keeps the message it was given and what GIT_EDITOR was.
    tools_.write("editor", "#!/bin/sh\ncp \"$1\" \"" + (tools_.path() / "message").string() + "\"\nprintf %s \"$GIT_EDITOR\" > \"" +
                               (tools_.path() / "git-editor").string() + "\"\n");
    // git can run the script as EDITOR only if it is executable; owner_all gives the owner read,
    // write and execute.
    std::filesystem::permissions(tools_.path() / "editor", std::filesystem::perms::owner_all);
  }

  // Sets the answer to POST /v1/messages as a content array of one text block; Branches relies on
  // a later call replacing an earlier answer.
  void model_says(std::string_view text) {
    server_.answer("POST", "/v1/messages",
                   HttpResponse::json(json{{"content", json::array({{{"type", "text"}, {"text", text}}})}}.dump()));
  }

  // Runs `omb draft` inside the repository, with input as standard input and env as extra
  // variables for that run.
  OmbResult draft(std::vector<std::string> args, std::string input = "", EnvList env = {}) {
    OmbRunOptions options;
    options.cwd = repo_.path();
    options.stdin_bytes = std::move(input);
    options.env = std::move(env);
    args.insert(args.begin(), "draft");
    return omb_.run(args, options);
  }

  // Returns messages[0].content from the body of the last request the server saw, so it means
  // something only after a draft has reached the provider.
  std::string user_prompt() {
    return json::parse(server_.requests_to("POST", "/v1/messages").back().body)["messages"][0]["content"];
  }

  GitRepo repo_;
  HttpServer server_;
  OmbRunner omb_;
  // Holds the editor script and the two files it writes on each run, "message" and "git-editor".
  TempDir tools_;
};

// At first only the working tree differs, so the unstaged diff is sent. Once a.txt is staged, the
// staged diff wins, and the later unstaged line "three" and the untracked b.txt stay out of the
// prompt.
TEST_F(AiDraft, MessagesFromTheStagedDiffElseTheUnstagedOne) {
  model_says("feat: add two");
  repo_.write("a.txt", "one\ntwo\n");
  OmbResult r = draft({});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Not a terminal and no --create: no line feed.
  EXPECT_EQ(r.stdout_bytes, "feat: add two");
  EXPECT_NE(user_prompt().find("+two\n"), std::string::npos);

  repo_.add({"a.txt"});
  repo_.write("b.txt", "new\n");
  repo_.write("a.txt", "one\ntwo\nthree\n");
  r = draft({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes), json({{"draft", "feat: add two"}}));
  const std::string prompt = user_prompt();
  EXPECT_NE(prompt.find("+two\n"), std::string::npos);
  EXPECT_EQ(prompt.find("+three"), std::string::npos) << prompt;
  // The prompt carries a JSON table of commit types, indented by four spaces.
  EXPECT_NE(prompt.find("{\n    \"docs\": \"Documentation only changes\",\n"), std::string::npos);

  // After reset --hard there is no staged or unstaged change; the untracked b.txt is still there
  // and does not count as one.
  repo_.git({"reset", "--hard", "-q"});
  r = draft({});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("diffs (both staged and unstaged) are empty"));
}

TEST_F(AiDraft, CommitAfterTheAnswer) {
  model_says("fix: tidy");
  // Each case gives the typed answer, whether a commit follows, and the prompts the output must
  // show. An answer other than yes or no asks again, case is ignored, and empty input takes the
  // default yes.
  struct Case {
    const char* input;
    bool commits;
    const char* prompts;
  } cases[] = {
      {"n\n", false, "Create a commit [Y/n] "},
      {"maybe\nNo\n", false, "Create a commit [Y/n] Please answer yes or no.\nCreate a commit [Y/n] "},
      {"YES\n", true, "Create a commit [Y/n] "},
      {"", true, "Create a commit [Y/n] "},
  };
  // Counts HEAD's commits, starting at 1 for "first"; it rises only in cases that commit.
  int commits = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Writing the counter makes a staged change each time, e.g. "one\n1\n" in the first case; a
    // declined case leaves it staged, and the next case writes the same text again.
    repo_.write("a.txt", "one\n" + std::to_string(commits) + "\n");
    repo_.add({"a.txt"});
    // Removed so that a file left by an earlier case cannot pass the GIT_EDITOR check below.
    std::filesystem::remove(tools_.path() / "git-editor");
    OmbResult r = draft({"--create"}, c.input, {{"EDITOR", (tools_.path() / "editor").string()}});
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_TRUE(r.stdout_bytes.starts_with(std::string("fix: tidy\n") + c.prompts)) << r.stdout_bytes;
    if (c.commits) ++commits;
    EXPECT_EQ(repo_.git({"rev-list", "--count", "HEAD"}), std::to_string(commits) + "\n");
    if (c.commits) {
      EXPECT_TRUE(read_file(tools_.path() / "message").starts_with("fix: tidy\n"));
      // git ran the EDITOR script with GIT_EDITOR set to that same path.
      EXPECT_EQ(read_file(tools_.path() / "git-editor"), (tools_.path() / "editor").string());
    }
  }
  // A failed commit names how git ended.
  repo_.write("a.txt", "changed\n");
  repo_.add({"a.txt"});
  // --yes skips the question, and GIT_EDITOR=false makes the editor exit 1, so git commit fails.
  OmbResult r = draft({"--create", "--yes"}, "", {{"GIT_EDITOR", "false"}});
  EXPECT_EQ(r.exit_code(), 1);
  // stderr may start with git's own output, so the comparison starts at the red escape where the
  // error line begins.
  EXPECT_EQ(r.stderr_bytes.substr(r.stderr_bytes.find("\x1b[91m")), error_line("git commit failed with exit status: 1"));
}

TEST_F(AiDraft, Branches) {
  repo_.write("a.txt", "one\ntwo\n");
  // The answer is wrapped in a code fence and backticks, and the name is expected without either.
  model_says("```\n`feature/login`\n```\n");
  OmbResult r = draft({"branch", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes), json({{"branch", "feature/login"}}));
  EXPECT_EQ(repo_.git({"branch", "--show-current"}), "main\n");

  r = draft({"branch", "--create", "--yes"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "feature/login\nCreated and switched to branch feature/login\n");
  EXPECT_EQ(repo_.git({"branch", "--show-current"}), "feature/login\n");

  // On the branch itself, and with the branch elsewhere.
  for (const char* where : {"feature/login", "main"}) {
    SCOPED_TRACE(where);
    // Whether or not the existing branch is checked out, --create refuses without --force; with
    // --force it succeeds and ends on feature/login.
    repo_.git({"checkout", "-q", where});
    r = draft({"branch", "--create", "--yes"});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stderr_bytes,
              error_line("local branch 'feature/login' already exists; rerun with --force to replace it"));
    r = draft({"branch", "--create", "--yes", "--force"});
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_EQ(repo_.git({"branch", "--show-current"}), "feature/login\n");
  }

  // A name with a space fails with status 1, even though "y" is given as input.
  model_says("has space");
  r = draft({"branch", "--create"}, "y\n");
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("AI generated an invalid Git branch name: has space"));
  model_says("a\nb\n");
  r = draft({"branch"});
  EXPECT_EQ(r.stderr_bytes, error_line("AI returned more than one line for the branch name"));
}

}  // namespace
}  // namespace ombrel_cli::testing
