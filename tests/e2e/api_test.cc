// `omb api` end to end: the built binary against the local platform server,
// pointed at it by OMBREL_API_URL.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// Each test gets a new server and runner, so requests recorded in one test never show up in
// another.
class ApiCommandTest : public ::testing::Test {
 protected:
  ApiCommandTest() {
    // These variables apply to every run. A run's own OmbRunOptions env overrides them for that
    // run only, as the refused-connection and token tests do for the URL and the key.
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
  }

  // Puts "api" in front so that tests pass only the subcommand's arguments. args is taken by
  // value, so the insert leaves the caller's list alone.
  OmbResult api(std::vector<std::string> args, const OmbRunOptions& options = {}) {
    args.insert(args.begin(), "api");
    return omb_.run(args, options);
  }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(ApiCommandTest, SendsOneRequestBuiltFromPathMethodQueryAndFields) {
  server_.answer("POST", "/v1/x", HttpResponse::json(R"({"id":7,"name":"n"})", 201));
  // The lower-case "post" still arrives as POST. Query values are form-encoded (space becomes "+",
  // "&" becomes "%26") and appended after the path's own "?keep=1". The empty "state=" is left out
  // of the target. -f sends n as the string "5", while -F types m as the number 5 and ok as true.
  OmbResult r = api({"/v1/x?keep=1", "-X", "post", "-q", "q=a b&c", "-q", "state=", "-f", "n=5", "-F", "m=5",
                     "-F", "ok=true", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // --json reprints the answer with two-space indentation and a final newline.
  EXPECT_EQ(r.stdout_bytes, "{\n  \"id\": 7,\n  \"name\": \"n\"\n}\n");
  EXPECT_EQ(r.stderr_bytes, "");

  ASSERT_EQ(server_.request_count(), 1u);
  const HttpRequest got = server_.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/x?keep=1&q=a+b%26c");
  // Body keys come out sorted (m, n, ok), not in the order the flags were given.
  EXPECT_EQ(got.body, R"({"m":5,"n":"5","ok":true})");
  EXPECT_EQ(got.header("Authorization"), "Bearer k");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
}

TEST_F(ApiCommandTest, AFailedStatusIsTheErrorLine) {
  // An empty 404 body gives an error line with the status alone and no ": " suffix.
  server_.answer("POST", "/v1/x", HttpResponse::text("", 404));
  OmbResult r = api({"/v1/x?keep=1", "-X", "post", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("POST /v1/x?keep=1 failed: HTTP 404"));

  // The body is trimmed of its surrounding spaces and newline before it is appended after the
  // status.
  server_.answer("GET", "/v1/y", HttpResponse::json(" {\"message\": \"no\"} \n", 422));
  r = api({"/v1/y", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/y failed: HTTP 422: {\"message\": \"no\"}"));

  // An answer of megabytes: its first four kilobytes and the count of the rest.
  const std::string huge(5 << 20, 'h');
  // Worked: huge is 5 << 20 = 5242880 bytes. After trimming, the line keeps its first 4096 bytes,
  // then the ellipsis, then "(5238784 more bytes)".
  server_.answer("GET", "/v1/z", HttpResponse::text(" " + huge + "\n", 503));
  r = api({"/v1/z", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/z failed: HTTP 503: " + huge.substr(0, 4096) + "\u2026 (" +
                                       std::to_string(huge.size() - 4096) + " more bytes)"));
}

TEST_F(ApiCommandTest, AGetWithFieldsSendsThemAsItsBody) {
  server_.answer("GET", "/v1/search", HttpResponse::json("[]"));
  // Fields become a JSON body even on GET and are not moved into the query string.
  OmbResult r = api({"/v1/search", "-f", "q=widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "[]\n");
  const HttpRequest got = server_.requests().at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.body, R"({"q":"widgets"})");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
}

TEST_F(ApiCommandTest, WithoutFieldsNothingIsSentAsBody) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json("{}"));
  // The path is given without its leading slash, yet the target still starts with "/".
  ASSERT_EQ(api({"v1/viewer", "--json"}).exit_code(), 0);
  const HttpRequest got = server_.requests().at(0);
  EXPECT_EQ(got.target, "/v1/viewer");
  EXPECT_EQ(got.body, "");
  // header() is tested as a boolean here, so the check is that the header is absent, not that it
  // is empty.
  EXPECT_FALSE(got.header("Content-Type"));
}

TEST_F(ApiCommandTest, AnEmptyAnswerIsNull) {
  // Both a 204 and a plain 200 with an empty body print null under --json.
  server_.answer("DELETE", "/v1/item", HttpResponse::text("", 204));
  server_.answer("GET", "/v1/empty", HttpResponse::text(""));
  OmbResult deleted = api({"/v1/item", "-X", "delete", "--json"});
  ASSERT_EQ(deleted.exit_code(), 0) << deleted.stderr_bytes;
  EXPECT_EQ(deleted.stdout_bytes, "null\n");
  EXPECT_EQ(api({"/v1/empty", "--json"}).stdout_bytes, "null\n");
}

TEST_F(ApiCommandTest, AnAnswerThatIsNotJsonIsAJsonError) {
  server_.answer("GET", "/v1/html", HttpResponse::text("<html></html>"));
  OmbResult r = api({"/v1/html", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  // A non-JSON answer exits 1, leaves stdout empty and reports the parse position.
  EXPECT_EQ(r.stderr_bytes, error_line("JSON error: expected value at line 1 column 1"));
}

TEST_F(ApiCommandTest, ARefusedConnectionIsARequestFailure) {
  // The port is left zero by value-initialisation, so bind takes any free loopback port and
  // getsockname reads it back. Once the socket is closed, the connect has nothing to reach.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);  // nothing listens on this port now

  OmbRunOptions options;
  // Only the URL is overridden; the fixture's key "k" still applies.
  options.env = {{"OMBREL_API_URL", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}};
  OmbResult r = api({"/v1/viewer", "--json"}, options);
  EXPECT_EQ(r.exit_code(), 1);
  // Only the prefix is checked; the text after "request failed: " is not pinned down.
  EXPECT_TRUE(r.stderr_bytes.starts_with(std::string(kErrorPrefix) + "request failed: ")) << r.stderr_bytes;
}

TEST_F(ApiCommandTest, ATokenWithControlCharactersIsRefusedBeforeSending) {
  OmbRunOptions options;
  // The key carries CR LF and a second header line. The run must fail before any connection is
  // opened, which the zero connection_count confirms.
  options.env = {{"OMBREL_API_KEY", "k\r\nX-Injected: 1"}};
  OmbResult r = api({"/v1/viewer", "--json"}, options);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes,
            error_line("request failed: invalid HTTP header value for Authorization: control character"));
  EXPECT_EQ(server_.connection_count(), 0u);
}

TEST_F(ApiCommandTest, InputFromStandardInputReplacesTheFields) {
  server_.answer("PUT", "/v1/settings", HttpResponse::json("{}"));
  OmbRunOptions options;
  options.stdin_bytes = R"({"b": [1, 2], "a": null})";
  // With --input -, standard input becomes the body and the -f field is dropped. The body is
  // re-serialised compactly with its keys sorted.
  OmbResult r = api({"/v1/settings", "-X", "put", "--input", "-", "-f", "ignored=1", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(server_.requests().at(0).body, R"({"a":null,"b":[1,2]})");
}

TEST_F(ApiCommandTest, BadInputEndsTheCommandBeforeAnythingIsSent) {
  // A field without "=" and a query with an empty key are both refused. So is the truncated JSON
  // "{" on standard input. The single connection_count check covers all three runs.
  OmbResult field = api({"/v1/x", "-f", "novalue", "--json"});
  EXPECT_EQ(field.exit_code(), 1);
  EXPECT_EQ(field.stderr_bytes, error_line("Invalid arguments: expected KEY=VALUE, got novalue"));

  OmbResult query = api({"/v1/x", "-q", "=v", "--json"});
  EXPECT_EQ(query.stderr_bytes, error_line("Invalid arguments: expected KEY=VALUE, got =v"));

  OmbRunOptions options;
  options.stdin_bytes = "{";
  OmbResult input = api({"/v1/x", "--input", "-", "--json"}, options);
  EXPECT_EQ(input.exit_code(), 1);
  EXPECT_EQ(input.stderr_bytes, error_line("JSON error: EOF while parsing an object at line 1 column 1"));
  EXPECT_EQ(server_.connection_count(), 0u);
}

TEST_F(ApiCommandTest, TheSavedKeyIsUsedWhenNoVariableHoldsOne) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json("{}"));
  // With the variable removed, the key comes from the config file that write_config placed for
  // omb.
  omb_.unset_env("OMBREL_API_KEY");
  omb_.write_config("config.json", R"({"apiKey": "saved"})");
  ASSERT_EQ(api({"/v1/viewer", "--json"}).exit_code(), 0);
  EXPECT_EQ(server_.requests().at(0).header("Authorization"), "Bearer saved");
}

TEST_F(ApiCommandTest, PullRequestLinksAreCanonicalInTheOutput) {
  // Only webUrl has its "/pull/" rewritten to "/pulls/"; the body string holding "/pull/" is left
  // alone. Keys are printed sorted.
  server_.answer("GET", "/v1/pr", HttpResponse::json(R"({"webUrl": "https://h/o/r/pull/3", "body": "/pull/"})"));
  OmbResult r = api({"/v1/pr", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"body\": \"/pull/\",\n  \"webUrl\": \"https://h/o/r/pulls/3\"\n}\n");
}

// Runs `omb api /v1/big --json` through bash with its standard output sent to
// `sink` (a shell redirection or pipeline tail); stdout of the result is the
// exit status of omb, stderr is omb's own error output.
OmbResult api_into(const OmbRunner& omb, const std::string& sink) {
  // PIPESTATUS[0] gives omb's own status even when a pipeline follows it, where $? would give the
  // status of the last command.
  return omb.run_script("bash", "\"$0\" api /v1/big --json " + sink + "; echo \"${PIPESTATUS[0]}\"");
}

TEST_F(ApiCommandTest, AReaderThatStopsReadingEndsTheCommandQuietly) {
  // Larger than a pipe's buffer, so omb is still writing when head leaves.
  std::string big = "[";
  // 50000 strings of 30 characters, with quotes and commas, come to well over a megabyte.
  for (int i = 0; i < 50000; ++i) big += (i ? ",\"" : "\"") + std::string(30, 'x') + "\"";
  server_.answer("GET", "/v1/big", HttpResponse::json(big + "]"));
  // head -c1 reads one byte and leaves. omb's later writes then meet a closed pipe, which must end
  // the run with status 0 and nothing on stderr.
  OmbResult out = api_into(omb_, "| head -c1 >/dev/null");
  EXPECT_EQ(out.stdout_bytes, "0\n");
  EXPECT_EQ(out.stderr_bytes, "");
}

TEST_F(ApiCommandTest, AFullDiskIsStillAnError) {
  server_.answer("GET", "/v1/big", HttpResponse::json(R"({"a":1})"));
  // Every write to /dev/full fails with no space left, which must still give status 1 and the
  // system's error text.
  OmbResult out = api_into(omb_, ">/dev/full");
  EXPECT_EQ(out.stdout_bytes, "1\n");
  EXPECT_EQ(out.stderr_bytes, error_line("No space left on device (os error 28)"));
}

}  // namespace
}  // namespace ombrel_cli::testing
