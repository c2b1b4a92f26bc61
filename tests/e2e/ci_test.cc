// `omb ci` end to end: the built binary against the local platform server.
// Following a log polls with OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS set small;
// the tests count requests and never bound how long anything may take,
// except for lower bounds that waiting itself guarantees.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Job 42's log endpoint, shared by the log tests.
constexpr const char* kLogsPath = "/v1/ci/jobs/42/logs";

// A 20 ms poll interval keeps the follow tests short; some tests set their own interval.
class CiCommandTest : public ::testing::Test {
 protected:
  CiCommandTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    omb_.set_env("OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS", "20");
  }

  // Queues one answer per poll, in the order given.
  void enqueue_logs(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) server_.enqueue("GET", kLogsPath, HttpResponse::json(answer));
  }

  HttpServer server_;
  OmbRunner omb_;
};

// Three polls whose components grow, shrink and change: each stream gets
// exactly the new bytes, in the order action logs (by first time), stdout,
// stderr.
TEST_F(CiCommandTest, FollowPrintsOnlyWhatEachPollAdds) {
  // Poll 1: lint prints before build because its first time is earlier, giving l1, b1, o1, then e1
  // on stderr. Poll 2: build grew by "b2\n", so only that prints. lint shrank to a prefix, so
  // nothing prints. stdout "O1\n" no longer extends "o1\n", so it prints whole. stderr adds
  // "e2\n". The string "true" does not end following.
  enqueue_logs({
      R"({"actionLogs": {"build": "2024-05-01T10:00:05Z b1\n", "lint": "2024-05-01T10:00:01Z l1\n"},
          "stdout": "o1\n", "stderr": "e1\n", "done": false})",
      // build grows, lint shrinks, stdout changes its beginning, stderr grows.
      R"({"actionLogs": {"build": "2024-05-01T10:00:05Z b1\nb2\n", "lint": "2024-05-01T10:00:01Z"},
          "stdout": "O1\n", "stderr": "e1\ne2\n", "done": "true"})",
      // lint grows past what was printed; stderr is missing and keeps its text.
      R"({"actionLogs": {"build": "2024-05-01T10:00:05Z b1\nb2\n", "lint": "2024-05-01T10:00:01Z l1\nl2\n"},
          "stdout": "O1\nx", "done": true})",
  });
  // Poll 3: lint now runs past its longest printed text, so only "l2\n" prints. stdout adds "x".
  // The missing stderr prints nothing, and done true ends the run.
  OmbResult r = omb_.run({"ci", "logs", "42", "--follow"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "2024-05-01T10:00:01Z l1\n2024-05-01T10:00:05Z b1\no1\n"
            "b2\nO1\n"
            "l2\nx");
  EXPECT_EQ(r.stderr_bytes, "e1\ne2\n");
  // Three polls confirm that "done": "true" as a string did not stop following after the second.
  EXPECT_EQ(server_.request_count(), 3u);
  for (const HttpRequest& request : server_.requests()) {
    EXPECT_EQ(request.target, kLogsPath);
    EXPECT_EQ(request.body, "");
  }
}

// The shapes of answers a server may give its logs from poll to poll.
enum class LogNames {
  // One log under one name.
  Fixed,
  // The log under a new name at every poll.
  Renamed,
  // The log under a new name at every poll, beside every earlier name
  // cut to its first byte.
  RenamedBesideCutShort,
};

// A server that names its log anew at every poll, keeping the earlier
// names or not: following remembers about one log more than for a log whose
// name stays, where it remembered every answer it was sent (20 logs more
// after these 24 polls); each poll prints the new log whole.
TEST_F(CiCommandTest, FollowingALogRenamedAtEveryPollKeepsItsMemoryFlat) {
  // The log is at least 4 MiB of repeated lines, each containing the counted phrase.
  constexpr size_t kLogBytes = size_t{4} << 20;
  constexpr int kPolls = 24;
  std::string log;
  while (log.size() < kLogBytes) log += "2024-05-01T10:00:00Z compiling one more source file of the build\n";
  // A 1 ms interval keeps 24 polls of a 4 MiB log fast.
  omb_.set_env("OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS", "1");
  std::atomic<int> polls{0};
  std::atomic<LogNames> names{LogNames::Fixed};
  // The counters are atomic because this handler and follow_peak both touch them.
  server_.handle_prefix(kLogsPath, [&](const HttpRequest&) {
    const int poll = polls++;
    nlohmann::json actions = nlohmann::json::object();
    // In the third shape, every earlier name stays in the answer, cut to one byte.
    if (names == LogNames::RenamedBesideCutShort) {
      for (int earlier = 0; earlier < poll; ++earlier) actions["build " + std::to_string(earlier)] = log.substr(0, 1);
    }
    // The same log, a byte longer at every poll.
    const std::string name = names == LogNames::Fixed ? "build" : "build " + std::to_string(poll);
    // Worked: poll 0 sends the log alone, and poll 5 sends it followed by five "+".
    actions[name] = log + std::string(static_cast<size_t>(poll), '+');
    // done becomes true only when poll + 1 equals 24, so each follow makes exactly 24 polls.
    const nlohmann::json answer = {{"actionLogs", actions}, {"done", poll + 1 == kPolls}};
    return HttpResponse::json(answer.dump());
  });
  const auto follow_peak = [&](LogNames shape) {
    polls = 0;
    names = shape;
    // Running under a pty lets the test read omb's peak resident memory after it exits.
    PtyDriver pty = omb_.start_pty({"ci", "logs", "42", "--follow"});
    const auto status = pty.wait_for_exit(std::chrono::minutes(5));
    EXPECT_TRUE(status && status->code == 0) << pty.output().substr(0, 2000);
    EXPECT_EQ(polls, kPolls);
    const size_t printed = occurrences(pty.output(), "compiling one more");
    const size_t per_log = occurrences(log, "compiling one more");
    // With a fixed name the log prints once, then only the added "+" bytes. Under new names each
    // poll prints the whole log, so the phrase appears 24 times as often.
    EXPECT_EQ(printed, (shape == LogNames::Fixed ? 1 : kPolls) * per_log);
    // peak_rss_kib is in KiB, and this converts it to bytes.
    return pty.peak_rss_kib() * 1024L;
  };
  const long fixed = follow_peak(LogNames::Fixed);
  const long renamed = follow_peak(LogNames::Renamed);
  const long cut_short = follow_peak(LogNames::RenamedBesideCutShort);
  if (kPeakMemoryIsMeaningful) {
    // Renamed may use up to 8 log sizes (32 MiB) more than fixed, and the cut-short shape up to 12
    // MiB more. The checks run only when kPeakMemoryIsMeaningful is set.
    EXPECT_LT(renamed, fixed + static_cast<long>(8 * kLogBytes)) << renamed << " bytes at most renamed, " << fixed << " not";
    EXPECT_LT(cut_short, fixed + static_cast<long>(12 << 20))
        << cut_short << " bytes at most renamed beside the earlier names cut short, " << fixed << " not";
  }
}

TEST_F(CiCommandTest, FollowWaitsTheIntervalBetweenPolls) {
  // The value " +150 " is set with spaces and a plus sign, and the run is expected to wait 150 ms
  // between polls.
  omb_.set_env("OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS", " +150 ");
  enqueue_logs({R"({"stdout": "a"})", R"({"stdout": "ab"})", R"({"stdout": "abc"})", R"({"stdout": "abcd", "done": true})"});
  const auto start = steady_clock::now();
  OmbResult r = omb_.run({"ci", "logs", "42", "--follow"});
  const auto elapsed = steady_clock::now() - start;
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "abcd");
  // Four polls, three waits between them, none after the last.
  EXPECT_EQ(server_.request_count(), 4u);
  // Only a lower bound is checked: 3 waits of 150 ms make 450 ms.
  EXPECT_GE(elapsed, milliseconds(3 * 150));
}

TEST_F(CiCommandTest, FollowWithJsonPrintsOnlyTheFinalAnswer) {
  // Only boolean true ends following; 1 and "true" do not. --json prints just the last answer.
  enqueue_logs({R"({"stdout": "a", "done": 1})", R"({"stdout": "ab", "done": "true"})",
                R"({"stdout": "abc", "done": true, "status": "success"})"});
  OmbResult r = omb_.run({"ci", "logs", "42", "--follow", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"done\": true,\n  \"status\": \"success\",\n  \"stdout\": \"abc\"\n}\n");
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(CiCommandTest, AFailedPollEndsFollowingAndKeepsWhatWasPrinted) {
  enqueue_logs({R"({"stdout": "one\n"})", R"({"stdout": "one\ntwo\n"})"});
  // The third poll fails. What the first two printed stays on stdout, and the run exits 1.
  server_.enqueue("GET", kLogsPath, HttpResponse::text("boom", 500));
  OmbResult r = omb_.run({"ci", "logs", "42", "--follow"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "one\ntwo\n");
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "GET /v1/ci/jobs/42/logs failed: HTTP 500: boom\n");
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(CiCommandTest, LogsAndWatchPrintOnce) {
  server_.answer("GET", kLogsPath,
                 HttpResponse::json(R"({"actionLogs": {"b": "B", "a": "A"}, "stdout": "out", "stderr": "err",
                                        "done": false})"));
  // Without --follow, both commands poll once even though done is false. Action logs without
  // timestamps print A before B, though b comes first in the answer.
  for (const char* command : {"logs", "watch"}) {
    SCOPED_TRACE(command);
    const size_t before = server_.request_count();
    OmbResult r = omb_.run({"ci", command, "42"});
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "ABout");
    EXPECT_EQ(r.stderr_bytes, "err");
    EXPECT_EQ(server_.request_count(), before + 1);
  }
}

TEST_F(CiCommandTest, LogsWithoutComponentsAreRenderedWhole) {
  // An answer without log components is rendered as a whole, and the test only looks for "Queued"
  // in it.
  server_.answer("GET", kLogsPath, HttpResponse::json(R"({"status": "queued"})"));
  OmbRunOptions options;
  options.env = {{"NO_COLOR", "1"}};
  OmbResult r = omb_.run({"ci", "logs", "42"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("Queued"), std::string::npos) << r.stdout_bytes;
}

TEST_F(CiCommandTest, LogTextReachesPipesUnchanged) {
  // Piped output keeps every byte, escape sequences and the CR included.
  const std::string text = "\x1b[31mred\x1b[0m \x1b]0;title\x07 \r\n";
  server_.answer("GET", kLogsPath, HttpResponse::json(nlohmann::json({{"stdout", text}}).dump()));
  OmbResult r = omb_.run({"ci", "logs", "42"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, text);
}

TEST_F(CiCommandTest, LogTextOnATerminalKeepsColourAndShowsOtherEscapes) {
  server_.answer("GET", kLogsPath,
                 HttpResponse::json(nlohmann::json({{"stdout", "\x1b[31mred\x1b[0m \x1b]0;title\x07|"}}).dump()));
  PtyDriver pty = omb_.start_pty({"ci", "logs", "42"});
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  // On a terminal the colour sequences stay, while the ESC and BEL of the title sequence are
  // expected to be replaced by other printable bytes.
  EXPECT_NE(pty.output().find("\x1b[31mred\x1b[0m \xE2\x90\x9B]0;title\xE2\x90\x87|"), std::string::npos)
      << pty.output();
}

TEST_F(CiCommandTest, CtrlCEndsFollowingWithStatus130) {
  // A ten-minute interval leaves omb waiting after its first poll, so Ctrl-C must cut the wait
  // short. 130 is 128 plus the interrupt signal's number 2.
  omb_.set_env("OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS", "600000");
  server_.answer("GET", kLogsPath, HttpResponse::json(R"({"stdout": "waiting\n"})"));
  PtyDriver pty = omb_.start_pty({"ci", "logs", "42", "--follow"});
  ASSERT_TRUE(pty.wait_for_output("waiting")) << pty.output();
  pty.write("\x03");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status) << "still following after Ctrl-C";
  EXPECT_EQ(status->code, 130);
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(CiCommandTest, CtrlCEndsFollowingDuringARequest) {
  HttpResponse slow = HttpResponse::json(R"({"stdout": "late"})");
  // A 60 s delay keeps the first request open while Ctrl-C is sent.
  slow.delay = milliseconds(60000);
  server_.answer("GET", kLogsPath, slow);
  PtyDriver pty = omb_.start_pty({"ci", "logs", "42", "--follow"});
  ASSERT_TRUE(server_.wait_for_requests(1));
  pty.write("\x03");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status) << "still waiting for the answer after Ctrl-C";
  EXPECT_EQ(status->code, 130);
}

// 3 running jobs (ids 2, 8 and 14) among 15 finished ones, as the platform
// lists them.
std::string job_list_answer() {
  // Worked: a running job is inserted before the finished one at i = 2, 7 and 12. That gives
  // running ids 2, 8 and 14, and 18 ids in all (0 to 17).
  nlohmann::json jobs = nlohmann::json::array();
  int n = 0;
  for (int i = 0; i < 15; ++i) {
    if (i % 5 == 2) {
      jobs.push_back({{"id", n++}, {"status", "in_progress"}, {"job_name", "run"}, {"workflow_content", "x"}});
    }
    jobs.push_back({{"id", n++},
                    {"status", "completed"},
                    {"job_name", "done"},
                    {"workflow_content", "on: push"}});
  }
  // count matches the 18 jobs in the list.
  return nlohmann::json({{"jobs", jobs}, {"count", 18}}).dump();
}

TEST_F(CiCommandTest, ListKeepsRunningJobsAndTheFirstTenFinished) {
  server_.answer("GET", "/v1/ci/jobs", HttpResponse::json(job_list_answer()));
  OmbResult r = omb_.run({"ci", "list", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  ASSERT_EQ(server_.request_count(), 1u);
  // Without --limit, limit=200 is sent.
  EXPECT_EQ(server_.requests()[0].target, "/v1/ci/jobs?owner=acme&repo=widgets&limit=200");

  const nlohmann::json printed = nlohmann::json::parse(r.stdout_bytes);
  EXPECT_EQ(printed["count"], 13);
  ASSERT_EQ(printed["jobs"].size(), 13u);
  std::vector<int> ids;
  for (const auto& job : printed["jobs"]) {
    ids.push_back(job["id"].get<int>());
    EXPECT_TRUE(job["workflow_content"].is_null());
    EXPECT_TRUE(job.contains("job_name")) << "--json keeps the answer's own name members";
  }
  // The running jobs 2, 8 and 14 are kept, plus the first ten finished ones (0, 1, 3, 4, 5, 6, 7,
  // 9, 10, 11): 13 jobs. count is rewritten to match, and workflow_content is nulled.
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}));
}

TEST_F(CiCommandTest, ListWithALimitSendsItAndKeepsEveryJob) {
  server_.answer("GET", "/v1/ci/jobs", HttpResponse::json(job_list_answer()));
  // The given limit replaces 200, every job is kept, count stays 18, and --page 2 adds nothing to
  // the target.
  OmbResult r = omb_.run({"ci", "list", "-R", "acme/widgets", "--limit", "50", "--page", "2", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(server_.requests().at(0).target, "/v1/ci/jobs?owner=acme&repo=widgets&limit=50");
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["count"], 18);
}

TEST_F(CiCommandTest, ViewCancelAndUsageSendOneRequestEach) {
  // The id "r/1" is percent-encoded into one segment; workflowContent here is printed as received.
  server_.answer("GET", "/v1/ci/jobs/r%2F1", HttpResponse::json(R"({"workflowContent": "kept"})"));
  server_.answer("POST", "/v1/ci/jobs/42/cancel", HttpResponse::json(R"({"ok": true})"));
  server_.answer("GET", "/v1/ci/usage", HttpResponse::json(R"({"minutes": 3})"));

  OmbResult view = omb_.run({"ci", "view", "r/1", "--json"});
  ASSERT_EQ(view.exit_code(), 0) << view.stderr_bytes;
  EXPECT_EQ(view.stdout_bytes, "{\n  \"workflowContent\": \"kept\"\n}\n");

  OmbResult cancel = omb_.run({"ci", "cancel", "42", "--json"});
  ASSERT_EQ(cancel.exit_code(), 0) << cancel.stderr_bytes;
  EXPECT_EQ(cancel.stdout_bytes, "{\n  \"ok\": true\n}\n");

  OmbResult usage = omb_.run({"ci", "usage", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(usage.exit_code(), 0) << usage.stderr_bytes;

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "POST");
  // The cancel POST sends no body.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].target, "/v1/ci/usage?owner=acme&repo=widgets");
}

TEST_F(CiCommandTest, RunIdsNeverChangeTheRequestPath) {
  // ".." is refused before any request is made.
  OmbResult r = omb_.run({"ci", "view", ".."});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "Invalid arguments: invalid path segment: \"..\"\n");
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace ombrel_cli::testing
