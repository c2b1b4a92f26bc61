// Answers that never end, end to end: the built omb against a local server
// that sends chunks for ever, from the platform and from an AI provider. The
// size limit ends each command with an error line; under an address-space
// limit below it, running out of memory does, never an abort, and on a
// terminal it starts on a clean line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

HttpResponse endless(int status = 200) {
  HttpResponse answer;
  answer.status = status;
  answer.endless_chunks = 1 << 20;
  return answer;
}

class EndlessAnswers : public ::testing::Test {
 protected:
  EndlessAnswers() {
    repo_.write("a.txt", "one\n");
    repo_.commit_all("first");
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    omb_.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
    omb_.set_env("OPENAI_API_KEY", "env-key");
  }

  GitRepo repo_;
  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(EndlessAnswers, EndAtTheSizeLimitWithAnErrorLine) {
  server_.answer("GET", "/v1/endless", endless());
  server_.answer("GET", "/v1/failing", endless(502));
  server_.answer("GET", "/v1/viewer", endless());
  server_.answer("POST", "/v1/responses", endless());
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"api", "/v1/endless"}, "failed to read response body: answer larger than 256 MiB"},
      {{"api", "/v1/failing", "--json"}, "failed to read response body: answer larger than 256 MiB"},
      {{"whoami"}, "failed to read response body: answer larger than 256 MiB"},
      {{"explain", "HEAD", "--json"}, "AI request failed: answer larger than 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    OmbRunOptions options;
    options.cwd = repo_.path();
    const OmbResult r = omb_.run(c.args, options);
    EXPECT_EQ(r.exit_code(), 1) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, error_line(c.error));
  }
}

// Under an address-space limit the answer cannot fit in, memory runs out
// before the size limit is reached: one error line and status 1, where an
// uncaught allocation failure would abort (status 134).
TEST_F(EndlessAnswers, RunningOutOfMemoryIsAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit leaves";
#endif
  const std::filesystem::path prlimit = "/usr/bin/prlimit";
  ASSERT_TRUE(std::filesystem::exists(prlimit));
  server_.answer("GET", "/v1/endless", endless());
  server_.answer("GET", "/v1/viewer", endless());
  // Room to start and send, not for the 256 MiB the body may grow to.
  const std::string limit = "--as=" + std::to_string(std::size_t{320} << 20);
  OmbRunner limited(prlimit);
  limited.set_env("OMBREL_API_URL", server_.base_url());
  limited.set_env("OMBREL_API_KEY", "k");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"api", "/v1/endless"}, std::vector<std::string>{"whoami"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> command = {limit, "--", omb_binary().string()};
    command.insert(command.end(), args.begin(), args.end());
    const std::size_t before = server_.request_count();
    const OmbResult r = limited.run(command);
    EXPECT_EQ(r.exit_code(), 1) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, error_line("out of memory"));
    // It ran out while reading the answer, not before asking.
    EXPECT_EQ(server_.request_count(), before + 1);
  }
  // On a terminal, where explain's spinner draws while the answer comes,
  // the error line starts on the spinner's line cleared, not over its text.
  server_.answer("POST", "/v1/responses", endless());
  limited.set_env("OMBREL_AI_OPENAI_ORIGIN", server_.base_url());
  limited.set_env("OPENAI_API_KEY", "env-key");
  OmbRunOptions options;
  options.cwd = repo_.path();
  PtyDriver pty = limited.start_pty({limit, "--", omb_binary().string(), "explain", "HEAD"}, options);
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1) << common::describe_exit_status(*status);
  const std::string out = pty.output();
  const std::size_t spinner = out.find("Generating summary...");
  ASSERT_NE(spinner, std::string::npos) << out;
  const std::string clear_line = "\r\x1b[2K";
  const std::size_t line = out.find(kErrorPrefix, spinner);
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_GE(line, spinner + clear_line.size());
  EXPECT_EQ(out.substr(line - clear_line.size()), clear_line + std::string(kErrorPrefix) + "out of memory\r\n")
      << out;
}

}  // namespace
}  // namespace ombrel_cli::testing
