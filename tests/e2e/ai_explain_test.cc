// `omb explain` and `omb ask` without a query end to end: the built binary
// in a real git repository, the local server standing in for the AI
// provider (OMBREL_AI_OPENAI_ORIGIN) and the platform (OMBREL_API_URL).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ai_answer.h"
#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/thread_limit.h"

namespace ombrel_cli::testing {
namespace {

using nlohmann::json;

// The most memory `explain` may take, in bytes per byte of its answer.
constexpr size_t kAnswerMemoryFactor = 12;

// The system message that every provider request must carry as input[0]; last_user_prompt checks
// it on each call.
constexpr const char* kExplainSystem =
    "You are a helpful assistant that explains Git changes in a concise way.\n"
    "Focus only on the most significant changes and their direct impact.\n"
    "When answering specific questions, address them directly and precisely.\n"
    "Keep explanations brief but informative and don't ask for further explanations.\n"
    "Use markdown for clarity.\n";

// Each test has main at "one\ntwo\n" and a checked-out feature branch one commit ahead at
// "one\n2\n". Platform and OpenAI requests both go to one local server, which answers "It changes
// two.".
class AiExplain : public ::testing::Test {
 protected:
  AiExplain() {
    repo_.write("a.txt", "one\ntwo\n");
    repo_.commit_all("first");
    repo_.branch("feature");
    repo_.checkout("feature");
    repo_.write("a.txt", "one\n2\n");
    repo_.commit_all("second");
    // The remote names octo/tool, which is the repository in the platform's pull request paths
    // below.
    repo_.git({"remote", "add", "origin", "git@host.example:octo/tool.git"});
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
    omb_.set_env("OPENAI_API_KEY", "env-key");
    server_.answer("POST", "/v1/responses", HttpResponse::json(answer_of("It changes two.").dump()));
  }

  // Runs `omb explain` inside the repository; input stays nullopt unless a test passes standard
  // input.
  OmbResult explain(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    OmbRunOptions options;
    options.cwd = repo_.path();
    options.stdin_bytes = std::move(input);
    args.insert(args.begin(), "explain");
    return omb_.run(args, options);
  }

  // The user message of the last request to the provider.
  std::string last_user_prompt() {
    // The body of the last POST /v1/responses, so at least one request must have been made.
    const json body = json::parse(server_.requests_to("POST", "/v1/responses").back().body);
    EXPECT_EQ(body["input"][0]["content"], kExplainSystem);
    return body["input"][1]["content"].get<std::string>();
  }

  GitRepo repo_;
  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(AiExplain, EveryKindOfReference) {
  // An unstaged third line separates cases that reach the working tree from those that stop at a
  // commit.
  repo_.write("a.txt", "one\n2\nthree\n");
  // Pull request 42 is read from the platform, and the patch in its review bundle becomes the
  // diff.
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/42",
                 HttpResponse::json(R"({"number": 42, "headRefName": "feature", "baseRefName": "main"})"));
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/42/review-bundle",
                 HttpResponse::json(R"({"compare": {"files": [
                   {"filename": "src/a.c", "status": "modified", "patch": "@@ -1 +1 @@\n-old\n+new"}]}})"));
  const std::string head = repo_.head();
  // Two dots, three dots and two separate names all give main's change to feature. "-" after a
  // range stands for the working tree, so main..- also shows +three, and an unknown start still
  // gives the working-tree change. No argument explains the working tree with the Key changes
  // list.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> in_prompt;
  } cases[] = {
      {{"HEAD"}, {"Context - Commit:\n\nMessage: second\nChanges:\n```diff\ndiff --git", "+2\n", "covering:"}},
      {{"main..feature"}, {"Context - Changes:\n\n```diff\ndiff --git", "-two\n+2\n\n```\n\n\nProvide:\n1. Core"}},
      {{"main...feature"}, {"-two\n+2\n"}},
      {{"main", "feature"}, {"-two\n+2\n"}},
      {{"main..-"}, {"-two\n+2\n", "+three\n"}},
      {{"nowhere..-"}, {"+three\n"}},
      {{"42"}, {"-old\n+new\n"}},
      {{}, {"+three\n", "Provide:\n1. Key changes\n2. Notable concerns (if any)\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(working tree)" : c.args[0]);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    OmbResult r = explain(args);
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    // --json prints the explanation indented by two spaces with a closing line feed, and writes
    // nothing to stderr.
    EXPECT_EQ(r.stdout_bytes, "{\n  \"explanation\": \"It changes two.\"\n}\n");
    EXPECT_EQ(r.stderr_bytes, "");
    const std::string prompt = last_user_prompt();
    for (const std::string& piece : c.in_prompt) EXPECT_NE(prompt.find(piece), std::string::npos) << prompt;
  }
  // "-" reads the commit from standard input and says so.
  OmbResult r = explain({"-", "--json"}, "  " + head + "\n");
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stderr_bytes, "Reading commit SHA from stdin: '" + head + "'\n");
  EXPECT_NE(last_user_prompt().find("Message: second\n"), std::string::npos);
}

TEST_F(AiExplain, TheWholeRequest) {
  // Staging "3" on top of HEAD gives a staged diff whose text the expected body can quote in full.
  repo_.write("a.txt", "one\n2\n3\n");
  repo_.add({"a.txt"});
  OmbResult r = explain({"--staged", "--query", "why?"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Not a terminal: Markdown as written, no spinner.
  EXPECT_EQ(r.stdout_bytes,
            "# Entity: Working Tree Diff (staged)\n# Provider: OpenAI (gpt-5.3-codex-spark)\n`query`: why?\n"
            "It changes two.\n");
  // The key from OPENAI_API_KEY is sent as a bearer token.
  const auto request = server_.requests_to("POST", "/v1/responses").back();
  EXPECT_EQ(request.header("authorization"), "Bearer env-key");
  const std::string diff = repo_.git({"diff", "--cached"});
  // The expected body holds the model, the system message and a user message in which the question
  // and its instruction take the place of the Provide list.
  const json expected = {
      {"model", "gpt-5.3-codex-spark"},
      {"input", json::array({{{"role", "system"}, {"content", kExplainSystem}},
                             {{"role", "user"},
                              {"content", "Context - Changes:\n\n```diff\n" + diff +
                                              "\n```\n\n\nQuestion: why?\n\n"
                                              "Provide a focused answer to the question based on the changes shown "
                                              "above.\n"}}})}};
  EXPECT_EQ(json::parse(request.body), expected);
}

TEST_F(AiExplain, Failures) {
  // The fixture leaves no change, so both diffs are empty; three references and an unknown one
  // must fail, but their messages are not checked.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "diff is empty"},
      {{"--staged"}, "diff (staged) is empty"},
      {{"a", "b", "c"}, nullptr},
      {{"nowhere"}, nullptr},
  };
  for (const auto& c : cases) {
    OmbResult r = explain(c.args);
    EXPECT_NE(r.exit_code(), 0);
    if (c.error) {
      EXPECT_EQ(r.stderr_bytes, error_line(c.error));
    }
  }
  // The provider's error message is quoted after its HTTP status.
  server_.answer("POST", "/v1/responses", HttpResponse::json(R"({"error": {"message": "bad key"}})", 401));
  OmbResult r = explain({"HEAD"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("AI request failed: HTTP 401: bad key"));
  // A provider's error of megabytes is quoted by its first four kilobytes
  // and the count of what was left out.
  const std::string huge(5 << 20, 'e');
  // 5 << 20 is 5,242,880 bytes, so the quote keeps the first 4,096 of them, then an ellipsis and
  // "(5238784 more bytes)".
  server_.answer("POST", "/v1/responses", HttpResponse::json(R"({"error": {"message": ")" + huge + R"("}})", 500));
  r = explain({"HEAD"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("AI request failed: HTTP 500: " + huge.substr(0, 4096) + "\u2026 (" +
                                       std::to_string(huge.size() - 4096) + " more bytes)"));

  // A broken settings file is reported before the repository is looked at.
  omb_.write_config("ai.config.json", "{");
  // Default options give no repository directory; the "{" written to ai.config.json must fail as
  // invalid configuration.
  OmbRunOptions outside;
  r = omb_.run({"explain"}, outside);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_TRUE(r.stderr_bytes.find("Invalid configuration: ") != std::string::npos) << r.stderr_bytes;
}

TEST_F(AiExplain, StoredSettingsReachTheProvider) {
  omb_.set_env("OMBREL_AI_OPENROUTER_ORIGIN", server_.base_url());
  omb_.set_env("OPENROUTER_API_KEY", "env-key");
  server_.answer("POST", "/api/v1/chat/completions",
                 HttpResponse::json(R"({"choices": [{"message": {"content": "routed"}}]})"));
  // `ask` with options and no query stores them, here OpenRouter and a key.
  OmbResult stored = omb_.run({"ask", "--provider", "openrouter", "--api-key", "stored-key"});
  ASSERT_EQ(stored.exit_code(), 0) << stored.stderr_bytes;
  EXPECT_EQ(stored.stdout_bytes, "AI configuration updated.\n");

  // explain then uses OpenRouter's chat completions path with the stored key rather than
  // OPENROUTER_API_KEY, and the model that applies when none is stored.
  OmbResult r = explain({"HEAD", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes), json({{"explanation", "routed"}}));
  const auto request = server_.requests_to("POST", "/api/v1/chat/completions").back();
  EXPECT_EQ(request.header("authorization"), "Bearer stored-key");
  EXPECT_EQ(json::parse(request.body)["model"], "anthropic/claude-sonnet-5");
}

TEST_F(AiExplain, AskWithoutAQuery) {
  // A query of only spaces counts as no query: a usage error with status 2.
  OmbResult r = omb_.run({"ask", "  "});
  EXPECT_EQ(r.exit_code(), 2);
  EXPECT_TRUE(r.stderr_bytes.starts_with(
      error_line("omb ask requires a query, or use --reconfigure to configure interactively")));
  // --fast with no query is stored as a setting and succeeds.
  r = omb_.run({"ask", "--fast"});
  EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "AI configuration updated.\n");
}

// On a terminal where no thread can start (`prlimit --nproc=1`), the
// spinner's text stays without its animation and the answer comes as ever.
TEST_F(AiExplain, OnATerminalWhereNoThreadStarts) {
  // A separate runner, so the provider origin and key have to be set on it again.
  OmbWithoutThreads limited;
  limited.runner().set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
  limited.runner().set_env("OPENAI_API_KEY", "env-key");
  // The run belongs to another user, who is given the directory that holds the repository's home.
  give_to_limited_user(repo_.home().parent_path());
  OmbRunOptions options;
  options.cwd = repo_.path();
  // A terminal of 24 rows by 100 columns.
  PtyDriver pty = limited.start_pty({"explain", "HEAD"}, options, 24, 100);
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << common::describe_exit_status(*status) << pty.output();
  const std::string out = pty.output();
  // The spinner's text must be printed, with Done and the answer after it.
  const std::size_t spinner = out.find("Generating summary...");
  ASSERT_NE(spinner, std::string::npos) << out;
  EXPECT_NE(out.find("Done", spinner), std::string::npos) << out;
  EXPECT_NE(out.find("It changes two.", spinner), std::string::npos) << out;
}

TEST_F(AiExplain, AnAnswerOfMegabytesOnATerminalTakesAFewTimesItsSize) {
  // 8 MiB of Markdown: paragraphs with styled words and long lines to wrap,
  // list items, code blocks.
  const std::string block =
      "A paragraph with **bold**, *italic* and `code` words that goes on long enough to be wrapped at the "
      "terminal's width more than once, and then a little further.\n\n- an item\n- another item\n\n"
      "```\nint x = 1;\n```\n\n";
  // Repeats block until the text reaches 8 MiB (8,388,608 bytes), then ends it with a line to look
  // for.
  std::string text;
  while (text.size() < (8u << 20)) text += block;
  text += "The last line.";
  server_.answer("POST", "/v1/responses", HttpResponse::json(answer_of(text).dump()));
  OmbRunOptions options;
  options.cwd = repo_.path();
  PtyDriver pty = omb_.start_pty({"explain", "HEAD"}, options, 24, 100);
  // Rendering this much may be slow, so the wait allows five minutes.
  auto status = pty.wait_for_exit(std::chrono::minutes(5));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output().substr(0, 2000);
  EXPECT_NE(pty.output().find("The last line."), std::string::npos);
  // The answer is held as the server's body, its text, the parsed document,
  // the styled lines and the output; a cell of its own for every character
  // took about 130 bytes a byte.
  const long peak_bytes = pty.peak_rss_kib() * 1024;
  // Checked only where the build marks peak memory as meaningful.
  if (kPeakMemoryIsMeaningful) {
    EXPECT_LT(peak_bytes, static_cast<long>(kAnswerMemoryFactor * text.size())) << peak_bytes;
  }
}

}  // namespace
}  // namespace ombrel_cli::testing
