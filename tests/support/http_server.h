// A real HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests of
// everything omb sends over HTTP. It answers from a script and records every
// request exactly as it arrived.
//
//   HttpServer server;                                   // listening at once
//   server.answer("GET", "/v1/user", HttpResponse::json(R"({"login":"me"})"));
//   server.enqueue("POST", "/v1/pulls", HttpResponse::json("{}", 201));
//   server.enqueue("POST", "/v1/pulls", HttpResponse::hang_up());
//   runner.set_env("OMBREL_API_URL", server.base_url());
//   ... run omb ...
//   ASSERT_TRUE(server.wait_for_requests(2));
//   HttpRequest r = server.requests()[0];
//   EXPECT_EQ(r.target, "/v1/user?page=2");
//   EXPECT_EQ(r.header("authorization"), "Bearer k");
//
// Choosing an answer, first match wins:
//   1. the queue for (method, exact target), oldest first;
//   2. the standing answer for (method, exact target);
//   3. the queue for (method, path without the query);
//   4. the standing answer for (method, path);
//   5. the handler of the longest path prefix the path starts with (any
//      method), called outside the server's lock;
//   6. the default answer (404 with a short text body unless replaced).
// Queued answers are used once each; standing answers every time.
//
// Requests are read for every method alike: a body is taken from
// Content-Length or from chunked transfer encoding (a GET or DELETE body
// too), and "Expect: 100-continue" is honoured. Connections are kept alive
// for several requests unless the client asks to close or the answer says
// so; any number of connections are served at once, each in its own thread.
// A malformed request gets 400 and a closed connection (and is not
// recorded). All methods are safe to call from any thread; the destructor
// stops the server, cutting off requests still in progress or delayed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel_cli::testing {

// The longest an answer waits for its after_requests: only a guard against
// a client that never sends the whole batch, so that such a test ends with
// its requests out of order instead of hanging. A client whose requests all
// go out together may still be held up for seconds by a loaded machine (its
// threads waiting for a core), so the guard is far beyond any such delay.
inline constexpr std::chrono::milliseconds kHoldLimit{120000};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` in any letter case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// One request as the server received it.
struct HttpRequest {
  std::string method{};
  std::string target{};   // the request target exactly as sent: "/v1/x?a=%20b"
  std::string version{};  // "HTTP/1.1"
  HttpHeaders headers{};  // in order, names as sent (chunked trailers appended)
  std::string body{};     // the body bytes, chunked encoding removed
  std::uint64_t connection = 0;  // which connection (numbered from 1) it came on
  // How many answers the server had begun to send when this request
  // arrived: 0 for every request of a batch that went out together before
  // any was answered.
  std::uint64_t answered_before = 0;

  // The target before any '?', and what follows the '?' ("" without one).
  std::string path() const;
  std::string query() const;
  // Header lookup in any letter case; the first one of that name.
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// One scripted answer.
struct HttpResponse {
  int status = 200;
  HttpHeaders headers{};  // Content-Length is added unless given (or chunked)
  std::string body{};     // raw bytes, any content (not sent for HEAD, 204, 304)
  // Waits this long before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Sends only the first `cut_after` bytes of the whole answer (status line,
  // headers and body), then closes the connection: 0 closes without a word.
  std::optional<std::size_t> cut_after{};
  // Closes the connection after this answer ("Connection: close" is added).
  bool close = false;
  // Holds this answer back until the server has received this many
  // requests in all, or kHoldLimit has passed (then it is sent anyway), so
  // a test can tell requests sent together from requests sent one after
  // another without relying on timing: a held connection sleeps until the
  // next request arrives.
  std::optional<std::size_t> after_requests{};
  // An answer that never ends: after the headers (with "Transfer-Encoding:
  // chunked" added), chunks of this many bytes of 'x', one after another,
  // until the client goes or the server stops; `body` is not sent.
  std::optional<std::size_t> endless_chunks{};

  static HttpResponse json(std::string body, int status = 200);  // application/json
  static HttpResponse text(std::string body, int status = 200);  // text/plain
  static HttpResponse hang_up();  // close the connection without answering
  HttpResponse& with_header(std::string name, std::string value);
};

class HttpServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts serving. Throws
  // std::runtime_error when the socket cannot be set up.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;

  // Standing answer for every `method` request whose path (query left out)
  // is `path`; replaces an earlier one for the same pair.
  void answer(std::string_view method, std::string_view path, HttpResponse response);
  // Standing answer for one exact request target, query included.
  void answer_target(std::string_view method, std::string_view target, HttpResponse response);
  // One-shot answers, used in the order they were queued.
  void enqueue(std::string_view method, std::string_view path, HttpResponse response);
  void enqueue_target(std::string_view method, std::string_view target, HttpResponse response);
  // Answers every request whose path starts with `prefix` by calling
  // `handler` (on the connection's thread; it may run programs).
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  void handle_prefix(std::string_view prefix, Handler handler);
  // The answer for requests nothing else matches.
  void set_default(HttpResponse response);

  // Every request received so far, in order of arrival.
  std::vector<HttpRequest> requests() const;
  // Those with this method and path (query left out).
  std::vector<HttpRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived; false on timeout.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Number of connections accepted so far.
  std::uint64_t connection_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel_cli::testing
