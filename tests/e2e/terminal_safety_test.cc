// Text from outside omb never drives the terminal: a model's answer, a
// server's names and messages and an agent's transcript, each carrying
// escape sequences (a clipboard write, a screen clear, BEL, a C1 control, a
// device control string), are run through the commands that show them on a
// real pseudo-terminal, against the local server standing in for the AI
// provider and the platform, and a real repository.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ai_answer.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace ombrel_cli::testing {
namespace {

using nlohmann::json;

// OSC 52 (set the clipboard, ended by BEL), CSI 2J (clear the screen), a
// bare BEL, the C1 control CSI (U+009B) and a DCS request ended by ST.
constexpr std::string_view kHostileText =
    "A\x1b]52;c;cHduZWQ=\x07" "B\x1b[2J" "C\x07" "D\u009b" "31mE\x1bP1$qm\x1b\\" "F";
// The same as a terminal must show it: each control as a visible sign.
constexpr std::string_view kHostileShown = "A␛]52;c;cHduZWQ=␇B␛[2JC␇D\\x9b31mE␛P1$qm␛\\F";

// What must never reach the terminal as it is: each control of the texts
// with the letter before it (omb's own full-screen views clear the screen
// too).
constexpr std::string_view kRaw[] = {"A\x1b]52", "=\x07", "B\x1b[2J", "C\x07", "D\u009b", "E\x1bP", "t\u009b"};

// A branch name git takes whole, holding the C1 control CSI.
constexpr std::string_view kC1Branch = "draft\u009b2J";
constexpr std::string_view kC1BranchShown = "draft\\x9b2J";

constexpr const char* kStackPulls = "/v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=100";

class TerminalSafety : public ::testing::Test {
 protected:
  TerminalSafety() {
    omb_.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
    omb_.set_env("OPENAI_API_KEY", "k");
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    omb_.set_env("PATH", bin().string() + ":" + std::getenv("PATH"));
    omb_.set_env("TMPDIR", tools_.path().string());
    std::filesystem::create_directories(bin());
    repo_.write("a.txt", "one\n");
    repo_.commit_all("first");
    repo_.write("a.txt", "one\ntwo\n");
  }

  std::filesystem::path bin() const { return tools_.path() / "bin"; }

  void model_says(std::string_view text) {
    server_.answer("POST", "/v1/responses", HttpResponse::json(answer_of(text).dump()));
  }

  // A fake claude CLI that prints one assistant message holding `text`.
  void agent_says(std::string_view text) {
    const json event{{"type", "assistant"}, {"message", {{"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
    tools_.write("claude.stream", event.dump() + "\n");
    tools_.write("bin/claude", "#!/bin/sh\ncat '" + (tools_.path() / "claude.stream").string() + "'\n");
    std::filesystem::permissions(bin() / "claude", std::filesystem::perms::owner_all);
  }

  // On feat-a, whose open pull request has the child `child`, titled
  // `title`.
  void stack_with_child(std::string_view child, std::string_view title) {
    repo_.git({"stash", "-q"});
    repo_.git({"checkout", "-q", "-B", "feat-a"});
    repo_.git({"branch", "-f", "feat-b"});
    server_.answer_target(
        "GET", kStackPulls,
        HttpResponse::json(json::array({{{"number", 1}, {"headBranch", "feat-a"}, {"baseBranch", "main"}},
                                        {{"number", 2}, {"headBranch", child}, {"baseBranch", "feat-a"}, {"title", title}}})
                               .dump()));
  }

  HttpServer server_;
  OmbRunner omb_;
  GitRepo repo_{GitRepoOptions{.initial_branch = "main"}};
  TempDir tools_;
};

TEST_F(TerminalSafety, OutsideTextIsShownNotObeyed) {
  const std::string skill_updated = "Ombrel CLI skill updated to " + std::string(kHostileShown);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    const char* question;  // typed "answer" once this shows, when set
    const char* answer;
    std::string_view shown;
  };
  const Case cases[] = {
      {"draft", [this] { model_says(kHostileText); }, {"draft"}, nullptr, nullptr, kHostileShown},
      {"draft before its question",
       [this] { model_says(kHostileText); },
       {"draft", "--create"},
       "Create a commit [Y/n] ",
       "n\r",
       kHostileShown},
      {"draft branch, its question and its report",
       [this] { model_says(kC1Branch); },
       {"draft", "branch", "--create"},
       "[Y/n] ",
       "y\r",
       kC1BranchShown},
      {"explain", [this] { model_says(kHostileText); }, {"explain"}, nullptr, nullptr, kHostileShown},
      {"explain --list over a commit message",
       [this] {
         model_says("Explained.");
         repo_.commit_all(kHostileText);
       },
       {"explain", "--list"},
       "Search commits: ",
       "\r",
       kHostileShown},
      {"agent transcript",
       [this] { agent_says(kHostileText); },
       {"agent", "--provider", "claude", "--no-skill", "hi"},
       nullptr,
       nullptr,
       kHostileShown},
      {"stack next's pull requests",
       [this] { stack_with_child("feat-b", kHostileText); },
       {"stack", "next", "-R", "acme/widgets"},
       nullptr,
       nullptr,
       // A field of the human view drops its controls.
       "A]52;c;cHduZWQ=B[2JCD31mEP1$qm\\F"},
      {"stack next's refusal of a branch name",
       [this] { stack_with_child(kHostileText, "t"); },
       {"stack", "next", "-R", "acme/widgets"},
       nullptr,
       nullptr,
       "is not a valid branch name"},
      {"skill update's downloaded version",
       [this] {
         ASSERT_EQ(omb_.run({"skill", "install", "--agent", "codex-cli", "--scope", "global"}).exit_code(), 0);
         omb_.set_env("OMBREL_SKILL_ARCHIVE_URL", server_.base_url() + "/main.zip");
         const std::string skill =
             "---\nname: ombrel-cli\nmetadata:\n  version: " + std::string(kHostileText) + "\n---\nbody\n";
         server_.answer("GET", "/main.zip", HttpResponse{200, {}, make_zip({{"p/skills/ombrel-cli/SKILL.md", skill}})});
       },
       {"skill", "update", "--agent", "codex-cli", "--scope", "global"},
       nullptr,
       nullptr,
       skill_updated},
      {"a server's error message",
       [this] { server_.answer_target("GET", kStackPulls, HttpResponse::text(std::string(kHostileText), 500)); },
       {"stack", "next", "-R", "acme/widgets"},
       nullptr,
       nullptr,
       kHostileShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    OmbRunOptions options;
    options.cwd = repo_.path();
    PtyDriver pty = omb_.start_pty(c.args, options, 24, 200);
    if (c.question) {
      ASSERT_TRUE(pty.wait_for_output(c.question)) << pty.output();
      pty.write(c.answer);
    }
    ASSERT_TRUE(pty.wait_for_exit());
    const std::string out = pty.output();
    for (std::string_view raw : kRaw) EXPECT_EQ(out.find(raw), std::string::npos) << ::testing::PrintToString(out);
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

// With standard error elsewhere the agent's answer is repeated on standard
// output, here the terminal; pipes and files get the model's bytes exactly.
TEST_F(TerminalSafety, TheAgentsAnswerOnATerminalAndInAPipe) {
  agent_says(kHostileText);
  PtySpec spec;
  spec.argv = {"/bin/sh", "-c", "exec \"$0\" agent --provider claude --no-skill hi 2>/dev/null", omb_binary().string()};
  spec.env = omb_.environment();
  spec.cwd = omb_.work_dir();
  PtyDriver pty(spec);
  ASSERT_TRUE(pty.wait_for_exit());
  EXPECT_EQ(pty.output(), std::string(kHostileShown) + "\r\n");

  OmbResult piped = omb_.run({"agent", "--provider", "claude", "--no-skill", "hi"});
  ASSERT_EQ(piped.exit_code(), 0) << piped.stderr_bytes;
  EXPECT_EQ(piped.stdout_bytes, std::string(kHostileText) + "\n");

  model_says(kHostileText);
  OmbRunOptions options;
  options.cwd = repo_.path();
  OmbResult drafted = omb_.run({"draft"}, options);
  ASSERT_EQ(drafted.exit_code(), 0) << drafted.stderr_bytes;
  EXPECT_EQ(drafted.stdout_bytes, kHostileText);
}

}  // namespace
}  // namespace ombrel_cli::testing
