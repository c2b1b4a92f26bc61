// Answers that never end, end to end: the built omb against a local server
// that sends chunks for ever, from the platform and from an AI provider. The
// size limit ends each command with an error line.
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

}  // namespace
}  // namespace ombrel_cli::testing
