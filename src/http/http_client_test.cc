/*
 * Runs HttpClient against a local test server and checks the body limit. A body beyond a request's
 * max_body fails with Stage::TooLarge and a text naming the limit, whatever its status or framing,
 * and a body of exactly the limit is read whole. A request without a limit of its own gets
 * kDefaultMaxBody, success_body_only turns an error answer into a bare status, and a chunked
 * answer of many pieces arrives whole and in order.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/http_server.h"

namespace ombrel_cli::http {
namespace {

using Answer = testing::HttpResponse;

// Whole multiples of 1 << 20 bytes are named in MiB; anything else, zero and one byte past a MiB
// included, is named in bytes.
TEST(AnswerTooLargeText, NamesTheLimitInMibWhenWhole) {
  EXPECT_EQ(answer_too_large_text(kDefaultMaxBody), "answer larger than 256 MiB");
  EXPECT_EQ(answer_too_large_text(std::size_t{1} << 20), "answer larger than 1 MiB");
  EXPECT_EQ(answer_too_large_text(1000), "answer larger than 1000 bytes");
  EXPECT_EQ(answer_too_large_text((std::size_t{1} << 20) + 1), "answer larger than 1048577 bytes");
  EXPECT_EQ(answer_too_large_text(0), "answer larger than 0 bytes");
}

class HttpClientLimits : public ::testing::Test {
 protected:
  // Makes a client of its own, with a 60-second limit, for each call, then sends a GET for `path`
  // on the fixture's server with the given body limit.
  std::expected<HttpResponse, HttpFailure> get(std::string_view path, std::size_t max_body,
                                               bool success_body_only = false) {
    auto client = HttpClient::create(std::chrono::seconds(60));
    EXPECT_TRUE(client.has_value());
    HttpRequest request;
    request.method = "GET";
    request.url = server_.base_url() + std::string(path);
    request.max_body = max_body;
    request.success_body_only = success_body_only;
    return client->send(request);
  }

  testing::HttpServer server_;
};

// Whatever the status and however the length is told, a body longer than
// the limit ends the exchange with the limit named; one of exactly the
// limit is read whole.
TEST_F(HttpClientLimits, ABodyBeyondTheLimitFailsWhateverItsStatus) {
  constexpr std::size_t kLimit = 1000;
  Answer endless;
  endless.endless_chunks = 64 * 1024;
  Answer endless_error = endless;
  endless_error.status = 500;
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::size_t> body_size;  // none: refused as too large
  };
  // The third case declares 99999999999 bytes but sends none, so only the header check can fail
  // it. The chunked cases split 1001 bytes as 0x1f4 = 500 plus 0x1f5 = 501, and 1000 as 500 plus
  // 500, so the limit is crossed only inside the second chunk.
  const Case cases[] = {
      {"endless", endless, std::nullopt},
      {"endless error answer", endless_error, std::nullopt},
      {"declared larger, nothing sent", Answer{200, {{"Content-Length", "99999999999"}}, ""}, std::nullopt},
      {"one byte over", Answer::text(std::string(kLimit + 1, 'y')), std::nullopt},
      {"one byte over, error answer", Answer::text(std::string(kLimit + 1, 'y'), 404), std::nullopt},
      {"one byte over in chunks",
       Answer{200, {{"Transfer-Encoding", "chunked"}}, "1f4\r\n" + std::string(500, 'a') + "\r\n1f5\r\n" +
                                                         std::string(501, 'b') + "\r\n0\r\n\r\n"},
       std::nullopt},
      {"exactly the limit", Answer::text(std::string(kLimit, 'y')), kLimit},
      {"exactly the limit in chunks",
       Answer{200, {{"Transfer-Encoding", "chunked"}}, "1f4\r\n" + std::string(500, 'a') + "\r\n1f4\r\n" +
                                                         std::string(500, 'b') + "\r\n0\r\n\r\n"},
       kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer("GET", "/x", c.answer);
    const auto outcome = get("/x", kLimit);
    if (c.body_size) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error().description;
      EXPECT_EQ(outcome->body.size(), *c.body_size);
    } else {
      ASSERT_FALSE(outcome.has_value()) << outcome->status;
      EXPECT_EQ(outcome.error().stage, HttpFailure::Stage::TooLarge);
      EXPECT_EQ(outcome.error().description, "answer larger than 1000 bytes");
    }
  }
}

// Without a limit of its own a request has the default one, so that no
// caller reads an endless answer for ever.
TEST_F(HttpClientLimits, EveryRequestHasTheDefaultLimit) {
  Answer endless;
  endless.endless_chunks = 1 << 20;
  server_.answer("GET", "/endless", endless);
  // The client passes this to CURLOPT_TIMEOUT_MS, where 0 means no time limit, so only the default
  // body limit can end the endless answer.
  auto client = HttpClient::create(std::chrono::milliseconds(0));
  ASSERT_TRUE(client.has_value());
  HttpRequest request;
  request.method = "GET";
  request.url = server_.base_url() + "/endless";
  const auto outcome = client->send(request);
  ASSERT_FALSE(outcome.has_value()) << outcome->status;
  EXPECT_EQ(outcome.error().description, "answer larger than 256 MiB");
}

TEST_F(HttpClientLimits, AnErrorAnswerIsOnlyAStatusWhenOnlySuccessBodiesAreWanted) {
  Answer endless;
  endless.status = 404;
  endless.endless_chunks = 64 * 1024;
  server_.answer("GET", "/missing", endless);
  // With a 1000-byte limit and success_body_only, the exchange ends after the 404's headers,
  // before any body byte is read, so the endless body neither fails the request nor is kept.
  const auto outcome = get("/missing", 1000, true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().description;
  EXPECT_EQ(outcome->status, 404);
  EXPECT_EQ(outcome->body, "");
}

// An answer of unknown length arrives whole and in order, however many
// pieces it comes in.
TEST_F(HttpClientLimits, AChunkedAnswerOfManyPiecesArrivesWhole) {
  std::string expected;
  std::string chunked;
  // Piece i is its decimal number followed by i % 97 copies of one letter, so the pieces vary in
  // size and content; for example, i = 100 gives "100www". Together, 3000 of them make the body
  // grow across many writes.
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
    expected += piece;
    char size[16];
    // Chunk sizes are written in lowercase hex: the 99-byte piece "193" plus 96 letters gets "63".
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  server_.answer("GET", "/pieces", Answer{200, {{"Transfer-Encoding", "chunked"}}, chunked});
  // The limit equals the body's size, so the whole answer must be read without tripping it.
  const auto outcome = get("/pieces", expected.size());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().description;
  EXPECT_EQ(outcome->body, expected);
}

}  // namespace
}  // namespace ombrel_cli::http
