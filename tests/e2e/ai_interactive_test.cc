// The interactive parts of the AI commands under a real pseudo-terminal:
// `ask --reconfigure`, the commit picker of `explain --list`, and the
// confirmation of `ask` on a terminal. The local server stands in for the
// AI provider.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ai_answer.h"
#include "support/temp_dir.h"
#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

using nlohmann::json;

// Keys as a terminal sends them: the cursor up and down sequences, a lone Escape and the Ctrl-C
// byte.
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kEsc = "\x1b";
constexpr const char* kCtrlC = "\x03";

// The stored config the dialogs start from; tests check which of its fields survive, and that a
// stopped dialog leaves the file byte for byte.
constexpr const char* kStoredConfig =
    R"({"ai": {"provider": "groq", "model": "old-model", "fast": true, "tokens": {"openai": "old-key"}}})";

// Sends OpenAI requests to the local server, which answers "Explained.".
class AiInteractive : public ::testing::Test {
 protected:
  AiInteractive() {
    omb_.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
    omb_.set_env("OPENAI_API_KEY", "env-key");
    server_.answer("POST", "/v1/responses", HttpResponse::json(answer_of("Explained.").dump()));
  }

  // Parses the config file from omb's config directory.
  json stored() const { return json::parse(read_file(omb_.config_dir() / "config.json")); }

  HttpServer server_;
  OmbRunner omb_;
};

// The words after --reconfigure do not cause a request: the dialog saves, exits 0 and sends
// nothing to the provider.
TEST_F(AiInteractive, ReconfigureALocalProvider) {
  omb_.write_config("config.json", kStoredConfig);
  PtyDriver pty = omb_.start_pty({"ask", "--reconfigure", "what", "now"});
  ASSERT_TRUE(pty.wait_for_output("Select your default AI provider:")) << pty.output();
  EXPECT_TRUE(pty.wait_for_output("↑↓ to move, enter to select, type to filter"));
  // Keys are taken in order: the filter leaves the local provider first.
  pty.write("olla\r");
  // A local provider skips the API key question.
  ASSERT_TRUE(pty.wait_for_output("This provider runs locally; no API key is needed.")) << pty.output();
  ASSERT_TRUE(pty.wait_for_output("Enter model name (leave empty for default: llama3.2):"));
  EXPECT_TRUE(pty.wait_for_output("Press Enter to use the default model"));
  // The typed model replaces "old-model".
  pty.write("llama3\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[1;36mOmbrel AI Configuration\x1b[0m"), std::string::npos);
  EXPECT_EQ(out.find("Enter your API key"), std::string::npos);
  // The saved line shows a bold green check mark and the path dimmed.
  EXPECT_NE(out.find("\x1b[1;32m✓\x1b[0m Configuration saved to \x1b[2m" + (omb_.config_dir() / "config.json").string() +
                     "\x1b[0m"),
            std::string::npos)
      << out;
  // Provider and model change, while fast and the OpenAI token from before are kept.
  const json ai = stored()["ai"];
  EXPECT_EQ(ai["provider"], "ollama");
  EXPECT_EQ(ai["model"], "llama3");
  EXPECT_EQ(ai["fast"], true);
  EXPECT_EQ(ai["tokens"], json({{"openai", "old-key"}}));
  // Nothing was asked of the provider.
  EXPECT_TRUE(server_.requests_to("POST", "/v1/responses").empty());
}

TEST_F(AiInteractive, ReconfigureAKeyedProviderNeverShowsTheKey) {
  omb_.write_config("config.json", kStoredConfig);
  // --configure leads to the same prompts as --reconfigure.
  PtyDriver pty = omb_.start_pty({"ask", "--configure"});
  ASSERT_TRUE(pty.wait_for_output("Select your default AI provider:")) << pty.output();
  // Enter takes the first entry, openai, even though groq was stored.
  pty.write("\r");
  ASSERT_TRUE(pty.wait_for_output("Enter your API key (or leave empty to use OPENAI_API_KEY):")) << pty.output();
  // The key, typed in two writes, must appear nowhere in the output, not even as asterisks.
  pty.write("sk-se");
  pty.write("cret-42");
  pty.write("\r");
  ASSERT_TRUE(pty.wait_for_output("Enter model name (leave empty for default: gpt-5.3-codex-spark):"));
  pty.write("\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  const std::string out = pty.output();
  for (const char* piece : {"sk-se", "cret-42", "*****"}) EXPECT_EQ(out.find(piece), std::string::npos) << out;
  const json ai = stored()["ai"];
  EXPECT_EQ(ai["provider"], "openai");
  EXPECT_TRUE(ai["model"].is_null());  // an empty answer removes the stored model
  // The typed key replaces the stored OpenAI token.
  EXPECT_EQ(ai["tokens"], json({{"openai", "sk-secret-42"}}));
}

TEST_F(AiInteractive, ReconfigureStopsAtEscAndControlC) {
  omb_.write_config("config.json", kStoredConfig);
  // The number of answers picks the prompt at which the key is sent: 0 is the provider list, 1 the
  // API key, 2 the model name.
  struct Case {
    std::vector<std::string> answers;  // typed before the failing key
    const char* key;
    const char* text;
  } cases[] = {
      {{}, kEsc, "Operation was canceled by the user"},
      {{}, kCtrlC, "Operation was interrupted by the user"},
      {{"\r"}, kEsc, "Operation was canceled by the user"},
      {{"\r"}, kCtrlC, "Operation was interrupted by the user"},
      {{"\r", "key\r"}, kEsc, "Operation was canceled by the user"},
      {{"\r", "key\r"}, kCtrlC, "Operation was interrupted by the user"},
  };
  const std::vector<std::string> prompts = {"Select your default AI provider:", "Enter your API key",
                                            "Enter model name"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answers.size()) + (c.key == kEsc ? " Esc" : " Ctrl-C"));
    PtyDriver pty = omb_.start_pty({"ask", "--reconfigure"});
    for (size_t i = 0; i < c.answers.size(); ++i) {
      ASSERT_TRUE(pty.wait_for_output(prompts[i])) << pty.output();
      pty.write(c.answers[i]);
    }
    ASSERT_TRUE(pty.wait_for_output(prompts[c.answers.size()])) << pty.output();
    pty.write(c.key);
    auto status = pty.wait_for_exit();
    ASSERT_TRUE(status);
    // Escape and Ctrl-C both end with status 1 and a Configuration error that names which key it
    // was.
    EXPECT_EQ(status->code, 1) << pty.output();
    EXPECT_NE(pty.output().find(std::string("Configuration error: ") + c.text), std::string::npos) << pty.output();
    // The stored file must be unchanged, byte for byte.
    EXPECT_EQ(read_file(omb_.config_dir() / "config.json"), kStoredConfig);
  }
  // Without a terminal the dialog cannot start.
  OmbResult r = omb_.run({"ask", "--reconfigure"});
  // Without a terminal the dialog fails with status 1, and the config stays as it was.
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Configuration error: The input device is not a TTY"));
  EXPECT_EQ(read_file(omb_.config_dir() / "config.json"), kStoredConfig);
}

// Adds a repository with three commits, one per name, each of which rewrites f.txt.
class CommitPicker : public AiInteractive {
 protected:
  CommitPicker() {
    for (const char* name : {"add parser", "fix lexer", "update docs"}) {
      repo_.write("f.txt", name);
      repo_.commit_all(name);
    }
  }

  // Starts omb on a 24 by 100 terminal in that repository, as `explain --list` unless told
  // otherwise.
  PtyDriver start(std::vector<std::string> args = {"explain", "--list"}) {
    OmbRunOptions options;
    options.cwd = repo_.path();
    return omb_.start_pty(args, options, 24, 100);
  }

  GitRepo repo_;
};

TEST_F(CommitPicker, FilterAndAccept) {
  PtyDriver pty = start({"explain", "--list", "--query", "why?"});
  ASSERT_TRUE(pty.wait_for_output("Search commits: ")) << pty.output();
  EXPECT_TRUE(pty.wait_for_output("Select a commit  •  ↑/↓ move  •  Enter accept  •  Esc cancel"));
  EXPECT_TRUE(pty.wait_for_output("❯"));
  EXPECT_TRUE(pty.wait_for_output("add parser"));
  // Keys are taken in order: the filter is applied before the moves and
  // Enter.
  pty.write("fxlx");
  // The filter "fxlx" must leave "fix lexer" chosen through Up and Down, before Enter accepts it.
  pty.write(kUp);
  pty.write(kDown);
  pty.write("\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  EXPECT_NE(pty.output().find("Explained."), std::string::npos);
  // Exactly one request is sent, for the picked commit, and it carries the --query question.
  const auto requests = server_.requests_to("POST", "/v1/responses");
  ASSERT_EQ(requests.size(), 1u);
  const std::string prompt = json::parse(requests[0].body)["input"][1]["content"];
  EXPECT_NE(prompt.find("Message: fix lexer\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Question: why?"), std::string::npos) << prompt;
}

TEST_F(CommitPicker, EscAndControlC) {
  // Escape ends with status 1 and a message; Ctrl-C ends with 130, that is 128 plus SIGINT's 2.
  struct Case {
    const char* key;
    int status;
    const char* message;
  } cases[] = {{kEsc, 1, "no commit selected"}, {kCtrlC, 130, nullptr}};
  for (const auto& c : cases) {
    PtyDriver pty = start();
    ASSERT_TRUE(pty.wait_for_output("Search commits: ")) << pty.output();
    pty.write(c.key);
    auto status = pty.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, c.status) << pty.output();
    if (c.message) {
      EXPECT_NE(pty.output().find(c.message), std::string::npos) << pty.output();
    }
  }
  // A filter that leaves nothing: Enter has no commit to give.
  PtyDriver pty = start();
  ASSERT_TRUE(pty.wait_for_output("Search commits: ")) << pty.output();
  // "zzzz" matches none of the three commit names.
  pty.write("zzzz");
  pty.write("\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(pty.output().find("commit picker returned no selection"), std::string::npos) << pty.output();
  // None of these runs sends a request to the provider.
  EXPECT_TRUE(server_.requests_to("POST", "/v1/responses").empty());
}

// A repository with no commit is reported as an error without needing a terminal.
TEST_F(CommitPicker, AnUnbornRepositoryHasNothingToPick) {
  GitRepo empty;
  OmbRunOptions options;
  options.cwd = empty.path();
  OmbResult r = omb_.run({"explain", "--list"}, options);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("no commits available for selection"));
}

TEST_F(AiInteractive, AskShowsControlCharactersOnATerminal) {
  // The command and explanation arrive between tags and hold escape and carriage-return bytes.
  server_.answer("POST", "/v1/responses",
                 HttpResponse::json(answer_of("<command>echo safe\x1b[2K\rrm -rf x</command>"
                                              "<explanation>Says\x1b[8m hi</explanation>")
                                        .dump()));
  PtyDriver pty = omb_.start_pty({"ask", "say", "hi"});
  ASSERT_TRUE(pty.wait_for_output("[y/N] ")) << pty.output();
  pty.write("n\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  const std::string out = pty.output();
  // On the terminal, ESC and CR appear as ␛ and ␍, so the \x1b[2K\r in the answer cannot clear the
  // line and leave only "rm -rf x" in view.
  EXPECT_NE(out.find("echo safe␛[2K␍rm -rf x [y/N] "), std::string::npos) << out;
  EXPECT_NE(out.find("Says␛[8m hi"), std::string::npos) << out;
  // Answering n ends with "Operation canceled." and status 0.
  EXPECT_NE(out.find("Operation canceled."), std::string::npos) << out;
}

}  // namespace
}  // namespace ombrel_cli::testing
