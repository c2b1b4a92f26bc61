/*
 * Runs AnalyticsClient against a local HTTP server. The tests check the upload body, the flush
 * timer, shutdown with a silent server, the queue bound, rejected options, and failure when no
 * thread can start. Tests that do not call shutdown leave it to the client's destructor.
 */
#include "telemetry/analytics_client.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "support/http_server.h"
#include "support/thread_limit.h"

namespace ombrel_cli::telemetry {
namespace {

using testing::HttpServer;

AnalyticsOptions options_for(const HttpServer& server) {
  AnalyticsOptions options;
  options.api_key = "key-1";
  // The trailing slash checks that the client still posts to "/batch" and not "//batch".
  options.host = server.base_url() + "/";
  return options;
}

AnalyticsEvent event(std::string name) {
  return AnalyticsEvent{std::move(name), "id-1", {{"n", 1}}};
}

TEST(AnalyticsClient, ShutdownUploadsWhatIsQueuedAtOnceInOneBatch) {
  HttpServer server;
  server.answer("POST", "/batch", testing::HttpResponse::json("{}"));
  auto client = AnalyticsClient::create(options_for(server));
  ASSERT_TRUE(client) << client.error();
  // The default flush interval of one second has not passed when shutdown runs, so both events go
  // out in the drain as a single batch.
  EXPECT_TRUE((*client)->capture(event("first")));
  EXPECT_TRUE((*client)->capture(event("second")));
  (*client)->shutdown();

  const auto requests = server.requests_to("POST", "/batch");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  auto body = parse_json(requests[0].body);
  ASSERT_TRUE(body) << requests[0].body;
  const nlohmann::json expected = {
      {"api_key", "key-1"},
      {"disable_geoip", true},
      {"batch",
       {{{"event", "first"}, {"distinct_id", "id-1"}, {"properties", {{"n", 1}}}},
        {{"event", "second"}, {"distinct_id", "id-1"}, {"properties", {{"n", 1}}}}}}};
  EXPECT_EQ(*body, expected);

  // After shutdown events are dropped, and a second shutdown only joins.
  EXPECT_FALSE((*client)->capture(event("late")));
  (*client)->shutdown();
  // Still one request: the late event was refused, and the second shutdown uploaded nothing.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(AnalyticsClient, EventsGoOutWithoutShutdownAfterTheFlushInterval) {
  HttpServer server;
  server.answer("POST", "/batch", testing::HttpResponse::json("{}"));
  AnalyticsOptions options = options_for(server);
  // A short interval lets run upload on its own. The test passes once the server has seen a
  // request, without any shutdown call.
  options.flush_interval = std::chrono::milliseconds(10);
  auto client = AnalyticsClient::create(options);
  ASSERT_TRUE(client);
  (*client)->capture(event("one"));
  EXPECT_TRUE(server.wait_for_requests(1));
}

TEST(AnalyticsClient, AServerThatNeverAnswersStillLetsShutdownEnd) {
  HttpServer server;
  testing::HttpResponse silent = testing::HttpResponse::json("{}");
  // The delay exceeds the default request timeout of 2000 ms, so the upload ends by that timeout
  // and shutdown's wait ends soon after.
  silent.delay = std::chrono::seconds(60);
  server.set_default(silent);
  auto client = AnalyticsClient::create(options_for(server));
  ASSERT_TRUE(client);
  (*client)->capture(event("one"));
  (*client)->shutdown();  // returns after the upload's time limit
  // The request still reached the server, even though no answer came back.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(AnalyticsClient, QueueBoundDropsEventsBeyondIt) {
  HttpServer server;
  AnalyticsOptions options = options_for(server);
  options.max_queued = 2;
  // An hour-long interval keeps both events queued, so the third one meets a full queue.
  options.flush_interval = std::chrono::hours(1);
  auto client = AnalyticsClient::create(options);
  ASSERT_TRUE(client);
  EXPECT_TRUE((*client)->capture(event("1")));
  EXPECT_TRUE((*client)->capture(event("2")));
  EXPECT_FALSE((*client)->capture(event("3")));
}

TEST(AnalyticsClient, RejectedOptions) {
  AnalyticsOptions options;
  // A key of white space only counts as blank; the host is valid, so the key alone causes the
  // failure.
  options.api_key = "  ";
  options.host = "http://127.0.0.1:9";
  EXPECT_FALSE(AnalyticsClient::create(options));
  options.api_key = "k";
  // A URL that parses but has another scheme is refused, as is one that does not parse.
  options.host = "ftp://127.0.0.1";
  EXPECT_FALSE(AnalyticsClient::create(options));
  options.host = "not a url";
  EXPECT_FALSE(AnalyticsClient::create(options));
}

// Where no thread can start, there is no client (usage events are then
// not sent) rather than an abort, or a wait for a thread that never ran.
TEST(AnalyticsClient, WithoutAThreadThereIsNoClient) {
  // A return of 1 marks a client that was created, and 2 a failure with another reason; only 0
  // passes.
  const common::ExitStatus end = testing::run_where_no_thread_starts([] {
    AnalyticsOptions options;
    options.api_key = "k";
    options.host = "http://127.0.0.1:9";
    auto client = AnalyticsClient::create(options);
    if (client) return 1;
    return client.error().starts_with("could not start the upload thread: ") ? 0 : 2;
  });
  EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
}

}  // namespace
}  // namespace ombrel_cli::telemetry
