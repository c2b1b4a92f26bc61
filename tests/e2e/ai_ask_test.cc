// `omb ask` with a query end to end: the built binary, the local server
// standing in for the AI provider (OMBREL_AI_OPENAI_ORIGIN), and the
// proposed command run by the real `sh` with omb itself on the PATH.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ai_answer.h"
#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

using nlohmann::json;

// The system prompt the request must carry word for word.
constexpr const char* kOperateSystem =
    "You're a Git assistant that provides commands with clear explanations.\n"
    "- Include warnings ONLY for destructive commands (reset, push --force, clean, etc.)\n"
    "- Omit warning tag completely for safe commands\n"
    "- GitHub platform not available and was replaced with Ombrel platform - use 'omb' CLI instead of 'gh'\n";

// Fixture pointing omb's OpenAI origin at a local HttpServer with a fixed API key, and giving it a
// TMPDIR of its own where unreadable answers are saved.
class AiAsk : public ::testing::Test {
 protected:
  AiAsk() {
    omb_.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
    omb_.set_env("OPENAI_API_KEY", "env-key");
    omb_.set_env("TMPDIR", tmp_.path().string());
    // The proposed commands find this omb first.
    const char* path = std::getenv("PATH");
    // omb's own directory goes first so a proposed "omb" command runs this build; a default PATH
    // is used when none is set.
    omb_.set_env("PATH", omb_binary().parent_path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  // Each call installs a fresh answer on POST /v1/responses, then runs "ask" followed by the words
  // in the work directory with the given input; the default query is "q".
  OmbResult ask(std::string_view answer, std::optional<std::string> input, std::vector<std::string> words = {"q"}) {
    server_.answer("POST", "/v1/responses", HttpResponse::json(answer_of(answer).dump()));
    OmbRunOptions options;
    options.cwd = work_.path();
    options.stdin_bytes = std::move(input);
    words.insert(words.begin(), "ask");
    return omb_.run(words, options);
  }

  TempDir work_;
  TempDir tmp_;
  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(AiAsk, AnswersConfirmationsAndRuns) {
  const std::string head = "`query`: q\n\n--- What this will do ---\n";
  // One case per answer shape: out is everything after the head, err is the whole of stderr,
  // status the exit code.
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> input;
    std::string out;  // after the head
    std::string err;
    int status;
  } cases[] = {
      {"any element order",
       "<warning>careful</warning> <explanation>Says hi.</explanation>\n<command>echo hi</command>", "Y\n",
       "Says hi.\n\n\x1b[33mWarning: careful\x1b[0m\n\necho hi [y/N] \nhi\n", "", 0},
      {"first of two commands, empty warning",
       "<command>echo one</command><command>echo two</command><explanation>e</explanation><warning></warning>",
       "y\n", "e\n\necho one [y/N] \none\n", "", 0},
      {"gh in a pipeline", "<command>gh --version | cut -d' ' -f1</command><explanation>e</explanation>", "y\n",
       "e\n\nomb --version | cut -d' ' -f1 [y/N] \nombrel-cli\n", "", 0},
      {"gh in lists, substitutions and subshells",
       "<command>echo $(gh --version | cut -c1-3); (gh --version | cut -c1-6) && echo `gh --version | cut -c1-1`"
       "</command><explanation>e</explanation>",
       "y\n",
       "e\n\necho $(omb --version | cut -c1-3); (omb --version | cut -c1-6) && echo `omb --version | cut -c1-1` "
       "[y/N] \nomb\nombrel\no\n", "", 0},
      {"quotes and longer words", "<command>echo 'gh' \"gh\" ghc gh</command><explanation>e</explanation>", "y\n",
       "e\n\necho 'gh' \"gh\" ghc gh [y/N] \ngh gh ghc gh\n", "", 0},
      {"entities", "<command>echo a &amp;&amp; echo '&#x41;&#66; &#X43;'</command><explanation>&lt;e&gt;</explanation>",
       "y\n", "<e>\n\necho a && echo 'AB &#X43;' [y/N] \na\nAB &#X43;\n", "", 0},
      {"yes is not y", "<command>echo hi</command><explanation>e</explanation>", "yes\n",
       "e\n\necho hi [y/N] \nOperation canceled.\n", "", 0},
      {"an empty line", "<command>echo hi</command><explanation>e</explanation>", "\n",
       "e\n\necho hi [y/N] \nOperation canceled.\n", "", 0},
      {"end of input", "<command>echo hi</command><explanation>e</explanation>", std::nullopt,
       "e\n\necho hi [y/N] \nOperation canceled.\n", "", 0},
      {"a command reading its input", "<command>cat; echo read</command><explanation>e</explanation>",
       "y\nmore input\n", "e\n\ncat; echo read [y/N] \nread\n", "", 0},
      {"exit status 3", "<command>echo out; echo err >&2; exit 3</command><explanation>e</explanation>", "y\n",
       "e\n\necho out; echo err >&2; exit 3 [y/N] \nout\n",
       "err\n\nCommand failed with exit code: Some(3)\n" + error_line("the proposed command failed"), 1},
      {"ended by a signal", "<command>kill -9 $$</command><explanation>e</explanation>", "y\n",
       "e\n\nkill -9 $$ [y/N] \n",
       "\nCommand failed with exit code: None\n" + error_line("the proposed command failed"), 1},
  };
  // The cases show that only "y" or "Y" confirms, the first of two commands is used, "gh" becomes
  // "omb" only as a command word and not inside quotes or longer words, and named, decimal and
  // lowercase-hex entities are decoded while "&#X43;" is left as is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OmbResult r = ask(c.answer, c.input);
    EXPECT_EQ(r.exit_code(), c.status) << r.stderr_bytes;
    // Stdout always starts with the echoed query and the explanation header.
    EXPECT_EQ(r.stdout_bytes, head + c.out);
    EXPECT_EQ(r.stderr_bytes, c.err);
  }
}

TEST_F(AiAsk, TheRequest) {
  // Words join with single spaces and keep their own, so "my  pulls " then "<x>" gives "my  pulls
  // <x>" with the angle brackets untouched; answering "n" declines the command.
  OmbResult r = ask("<command>true</command><explanation>e</explanation>", "n\n", {"list", "my  pulls ", "<x>"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  const auto request = server_.requests_to("POST", "/v1/responses").back();
  // The key comes from the OPENAI_API_KEY set in the fixture.
  EXPECT_EQ(request.header("authorization"), "Bearer env-key");
  const json expected = {
      {"model", "gpt-5.3-codex-spark"},
      {"input", json::array({{{"role", "system"}, {"content", kOperateSystem}},
                             {{"role", "user"},
                              {"content",
                               "Generate Git command for: list my  pulls  <x>\n\n"
                               "<command>Git command</command>\n"
                               "<explanation>Brief explanation</explanation>\n"
                               "<warning>Required for destructive commands only - omit for safe commands</warning>\n"}}})}};
  // Compared as parsed JSON so key order and spacing do not matter.
  EXPECT_EQ(json::parse(request.body), expected);
}

// An answer missing a tag fails with exit 1, and the whole answer is saved to a new file under
// TMPDIR.
TEST_F(AiAsk, AnUnreadableAnswerIsKept) {
  struct Case {
    std::string answer;
    std::string reason;
  } cases[] = {
      {"Sure! Run git status.\n\x01 <explanation>e</explanation>",
       "Failed to extract command from AI response: Missing <command> tag"},
      {"<command>git status", "Failed to extract command from AI response: Missing </command> tag"},
      {"<command>ls</command>", "Failed to extract explanation from AI response: Missing <explanation> tag"},
      {"<command>ls</command><explanation>e</explanation><warning>w",
       "Failed to extract warning from AI response: Missing </warning> tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Emptying TMPDIR first lets the check expect exactly one saved file per case.
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) std::filesystem::remove(entry);
    OmbResult r = ask(c.answer, "y\n");
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "`query`: q\n");
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    EXPECT_TRUE(name.starts_with("ombrel-operate-response-") && name.ends_with(".log")) << name;
    // The part between prefix and suffix is exactly 36 characters long.
    EXPECT_EQ(name.size(), std::string("ombrel-operate-response-.log").size() + 36);
    EXPECT_EQ(r.stderr_bytes, error_line(c.reason + "\nFull AI response saved to " + saved[0].string()));
    std::ifstream in(saved[0], std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The file holds the raw answer byte for byte.
    EXPECT_EQ(content.str(), c.answer);
    struct stat st {};
    ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
    // Only the owner may read and write the saved answer.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Where nothing can be written, the note says why.
  omb_.set_env("TMPDIR", (tmp_.path() / "missing").string());
  OmbResult r = ask("no tags", "y\n");
  EXPECT_EQ(r.exit_code(), 1);
  // The save failure is appended to the parse error in one message.
  EXPECT_EQ(r.stderr_bytes, error_line("Failed to extract command from AI response: Missing <command> tag\n"
                                       "Failed to save the full AI response: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace ombrel_cli::testing
