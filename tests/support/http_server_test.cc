/*
 * Tests for HttpServer, each starting its own server on loopback, scripting answers, then writing
 * hand-made request bytes through RawClient and checking both the raw answer text and what the
 * server recorded. RawClient keeps unread bytes in a buffer, so pipelined answers arriving in one
 * read are handed out one at a time. The tests cover request parsing (query, headers, chunked
 * bodies, Expect), keep-alive and closing, the order in which answers are chosen, cut and delayed
 * answers, held batches and stopping. Waits go through wait_for_requests or blocking reads, not
 * sleeps.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "common/ascii_case.h"

namespace ombrel_cli::testing {
namespace {

// A deliberately plain HTTP client: exactly the bytes the test writes go out,
// and answers are read without interpretation beyond Content-Length.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The ten-second receive limit makes recv fail instead of blocking forever, so a server that
    // never answers ends a read with whatever arrived rather than hanging the test.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A failed connect only records a failure; the following send then fails its own assertion.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "connect failed";
    }
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a connection the server already closed into an error return
    // instead of a SIGPIPE that would kill the test process.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // One whole answer (head and Content-Length body) as raw text; what
  // arrived before the connection ended when it ends first.
  std::string read_answer() {
    std::size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return take(buf_.size());
    }
    std::size_t length = 0;
    // Lowercasing the head lets the Content-Length header be found whatever letter case the server
    // used.
    const std::string head = common::ascii_lowercase(buf_.substr(0, head_end));
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      // 17 is the length of "\r\ncontent-length:"; stoul skips the space after it, so
      // "\r\ncontent-length: 11" gives 11.
      length = std::stoul(head.substr(at + 17));
    }
    // With the blank line ending at offset 40 and length 11, total is 55; any bytes past that stay
    // in buf_ for the next read_answer, which is how pipelined answers are separated. An answer
    // without Content-Length, such as 100 Continue, yields only its head.
    const std::size_t total = head_end + 4 + length;
    while (buf_.size() < total) {
      if (!fill()) return take(buf_.size());
    }
    return take(total);
  }

  // Everything until the server closes the connection.
  std::string read_to_end() {
    // Stops when recv reports the close, an error or the receive time limit.
    while (fill()) {
    }
    return take(buf_.size());
  }

 private:
  bool fill() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) buf_.append(chunk, static_cast<std::size_t>(n));
    return n > 0;
  }
  // Hands out the first n bytes and keeps the remainder buffered for later reads.
  std::string take(std::size_t n) {
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }

  int fd_;
  std::string buf_;
};

std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(HttpServer, ListensOnLoopbackWithAnEphemeralPort) {
  HttpServer server;
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpServer, RecordsAGetWithABodyExactlyAsSent) {
  HttpServer server;
  server.answer("GET", "/v1/items", HttpResponse::json(R"({"ok":true})"));
  RawClient client(server.port());
  // The raw %20 and %FF must reach the recorded target undecoded, and the padded header value
  // checks that lookup trims surrounding spaces.
  client.send("GET /v1/items?q=a%20b&x=%FF HTTP/1.1\r\nHost: h\r\nX-Mixed-Case:  spaced value \r\n"
              "Content-Length: 5\r\n\r\nhello");
  const std::string answer = client.read_answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos);
  // 11 is the byte length of {"ok":true}, added because the answer gave no Content-Length.
  EXPECT_NE(answer.find("Content-Length: 11\r\n"), std::string::npos);
  EXPECT_EQ(body_of(answer), R"({"ok":true})");

  ASSERT_EQ(server.request_count(), 1u);
  const HttpRequest r = server.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v1/items?q=a%20b&x=%FF");
  EXPECT_EQ(r.path(), "/v1/items");
  EXPECT_EQ(r.query(), "q=a%20b&x=%FF");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.body, "hello");
  // Host, X-Mixed-Case and Content-Length, in the order sent.
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[1].first, "X-Mixed-Case");
  EXPECT_EQ(r.header("x-mixed-case"), "spaced value");
  EXPECT_EQ(r.header("absent"), std::nullopt);
}

TEST(HttpServer, DecodesChunkedBodiesOfAnyMethod) {
  HttpServer server;
  RawClient client(server.port());
  client.send("DELETE /v1/thing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
  // Nothing is scripted, so the default 404 answers.
  EXPECT_TRUE(client.read_answer().starts_with("HTTP/1.1 404 Not Found\r\n"));
  const HttpRequest r = server.requests().at(0);
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_EQ(r.body, "hello world");
  EXPECT_EQ(r.header("x-trailer"), "t");
}

TEST(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  HttpServer server;
  server.answer("GET", "/a", HttpResponse::text("A"));
  server.answer("POST", "/b", HttpResponse::text("B", 201));
  RawClient client(server.port());
  client.send("GET /a HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(client.read_answer()), "A");
  // Two requests in one write (pipelined) are answered in order.
  client.send("POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nxyGET /a HTTP/1.1\r\n\r\n");
  const std::string second = client.read_answer();
  EXPECT_TRUE(second.starts_with("HTTP/1.1 201 Created\r\n")) << second;
  EXPECT_EQ(body_of(client.read_answer()), "A");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, "xy");
  EXPECT_EQ(requests[0].connection, requests[2].connection);
  EXPECT_EQ(server.connection_count(), 1u);
}

TEST(HttpServer, AnswersComeFromQueuesThenStandingAnswersThenTheDefault) {
  HttpServer server;
  server.answer("GET", "/r", HttpResponse::text("standing"));
  server.enqueue("GET", "/r", HttpResponse::text("first"));
  server.enqueue("GET", "/r", HttpResponse::text("second"));
  server.answer_target("GET", "/r?page=2", HttpResponse::text("exact"));
  RawClient client(server.port());
  auto get = [&](std::string_view target) {
    client.send("GET " + std::string(target) + " HTTP/1.1\r\n\r\n");
    return client.read_answer();
  };
  // No answer exists for this exact target, so step 3, the queue for path /r, supplies "first".
  EXPECT_EQ(body_of(get("/r?page=1")), "first");
  // The exact-target standing answer (step 2) wins over the path queue that still holds "second".
  EXPECT_EQ(body_of(get("/r?page=2")), "exact");
  EXPECT_EQ(body_of(get("/r")), "second");
  // With the queue used up, the standing answer serves every further request.
  EXPECT_EQ(body_of(get("/r")), "standing");
  EXPECT_EQ(body_of(get("/r")), "standing");
  const std::string other = get("/other");
  EXPECT_TRUE(other.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_EQ(body_of(other), "no scripted answer for GET /other\n");
  // Five requests went to path /r with different queries; requests_to ignores the query.
  EXPECT_EQ(server.requests_to("GET", "/r").size(), 5u);

  server.set_default(HttpResponse::json("{}", 500));
  EXPECT_TRUE(get("/other").starts_with("HTTP/1.1 500 "));
}

TEST(HttpServer, SendsRawBodiesAndChosenHeadersUnchanged) {
  HttpServer server;
  const std::string bytes("\0\xff not json", 11);
  HttpResponse raw{.status = 200, .body = bytes};
  // Naming Content-Length here stops the server adding its own; header names keep the case and
  // order given.
  raw.with_header("x-custom", "1").with_header("Content-Length", "11");
  server.answer("GET", "/raw", raw);
  server.answer("GET", "/empty", HttpResponse{.status = 200});
  RawClient client(server.port());
  client.send("GET /raw HTTP/1.1\r\n\r\n");
  // No Content-Type appears because the answer was built directly rather than through json or
  // text.
  EXPECT_EQ(client.read_answer(), "HTTP/1.1 200 OK\r\nx-custom: 1\r\nContent-Length: 11\r\n\r\n" + bytes);
  client.send("GET /empty HTTP/1.1\r\n\r\n");
  // An empty body still gets "Content-Length: 0" so the client knows the answer ended.
  EXPECT_EQ(client.read_answer(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

TEST(HttpServer, HangsUpWithoutAnswerOrAfterPartOfIt) {
  HttpServer server;
  server.answer("GET", "/silent", HttpResponse::hang_up());
  HttpResponse partial = HttpResponse::text("0123456789");
  // The status line "HTTP/1.1 200 OK\r\n" is 17 bytes, so 20 leaves "Con" of the next header.
  partial.cut_after = 20;
  server.answer("GET", "/partial", partial);
  {
    RawClient client(server.port());
    client.send("GET /silent HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read_to_end(), "");
  }
  RawClient client(server.port());
  client.send("GET /partial HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.read_to_end(), "HTTP/1.1 200 OK\r\nCon");
  // Both requests are recorded even though neither got a whole answer.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(HttpServer, ClosesWhenAskedByEitherSide) {
  HttpServer server;
  HttpResponse closing = HttpResponse::text("bye");
  closing.close = true;
  server.answer("GET", "/bye", closing);
  server.answer("GET", "/hi", HttpResponse::text("hi"));
  {
    RawClient client(server.port());
    client.send("GET /bye HTTP/1.1\r\n\r\n");
    const std::string all = client.read_to_end();
    EXPECT_NE(all.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(body_of(all), "bye");
  }
  RawClient client(server.port());
  client.send("GET /hi HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(body_of(client.read_to_end()), "hi");
}

TEST(HttpServer, ConnectionsAreServedConcurrently) {
  HttpServer server;
  server.answer("GET", "/x", HttpResponse::text("x"));
  RawClient stuck(server.port());
  // This half-sent request keeps its connection's thread reading, which must not stop the next
  // connection being served.
  stuck.send("GET /x HTTP/1.1\r\nHost: half a req");  // never finished
  RawClient other(server.port());
  other.send("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(other.read_answer()), "x");
}

TEST(HttpServer, DelayedAnswerComesAfterTheRequestIsRecorded) {
  HttpServer server;
  HttpResponse slow = HttpResponse::text("late");
  slow.delay = std::chrono::milliseconds(300);
  server.answer("POST", "/slow", slow);
  RawClient client(server.port());
  client.send("POST /slow HTTP/1.1\r\nContent-Length: 1\r\n\r\nz");
  // The request is already recorded while its 300 ms delay is still running.
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(body_of(client.read_answer()), "late");
}

TEST(HttpServer, HeldAnswersWaitForTheWholeBatchAndRequestsCountEarlierAnswers) {
  HttpServer server;
  HttpResponse held = HttpResponse::text("held");
  // Each answer using this is held until two requests have been received in all.
  held.after_requests = 2;
  server.answer("GET", "/a", held);
  server.answer("GET", "/b", held);
  server.answer("GET", "/c", HttpResponse::text("c"));
  RawClient first(server.port());
  RawClient second(server.port());
  first.send("GET /a HTTP/1.1\r\n\r\n");
  // Waiting here makes /b arrive after /a is recorded but before /a's held answer is sent.
  ASSERT_TRUE(server.wait_for_requests(1));
  second.send("GET /b HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(first.read_answer()), "held");
  EXPECT_EQ(body_of(second.read_answer()), "held");
  first.send("GET /c HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(first.read_answer()), "c");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].answered_before, 0u);
  // Both arrived before either held answer had begun, giving 0 for each.
  EXPECT_EQ(requests[1].answered_before, 0u);
  // /c came after the two held answers had been sent.
  EXPECT_EQ(requests[2].answered_before, 2u);
}

TEST(HttpServer, StoppingCutsOffALongDelay) {
  auto server = std::make_unique<HttpServer>();
  HttpResponse never = HttpResponse::text("never");
  never.delay = std::chrono::hours(1);
  server->answer("GET", "/wait", never);
  RawClient client(server->port());
  client.send("GET /wait HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(server->wait_for_requests(1));
  // Destroying the server must cut the hour-long delay short and close the connection without an
  // answer.
  server.reset();
  EXPECT_EQ(client.read_to_end(), "");
}

TEST(HttpServer, HonoursExpectContinue) {
  HttpServer server;
  RawClient client(server.port());
  client.send("PUT /up HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  // The interim answer comes before the body is sent; it has no Content-Length, so read_answer
  // returns just its head.
  EXPECT_EQ(client.read_answer(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("abc");
  EXPECT_TRUE(client.read_answer().starts_with("HTTP/1.1 404 "));
  EXPECT_EQ(server.requests().at(0).body, "abc");
}

TEST(HttpServer, MalformedRequestGetsBadRequestAndIsNotRecorded) {
  HttpServer server;
  RawClient client(server.port());
  // A request line with no target or version is malformed.
  client.send("NONSENSE\r\n\r\n");
  EXPECT_TRUE(client.read_to_end().starts_with("HTTP/1.1 400 Bad Request\r\n"));
  RawClient chunks(server.port());
  // "zz" is not a hex chunk size, so the chunked body cannot be decoded.
  chunks.send("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_TRUE(chunks.read_to_end().starts_with("HTTP/1.1 400 "));
  // Neither malformed request appears in the record.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpServer, WaitForRequestsGivesUpAfterItsTimeout) {
  HttpServer server;
  // No client exists yet, so this waits the full 20 ms and returns false.
  EXPECT_FALSE(server.wait_for_requests(1, std::chrono::milliseconds(20)));
  // The client runs on its own thread because wait_for_requests blocks the test thread; reading
  // the answer lets the connection finish before join.
  std::thread late([&] {
    RawClient client(server.port());
    client.send("GET /late HTTP/1.1\r\n\r\n");
    client.read_answer();
  });
  EXPECT_TRUE(server.wait_for_requests(1));
  late.join();
}

}  // namespace
}  // namespace ombrel_cli::testing
