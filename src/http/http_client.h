// The one HTTP client of omb (platform, AI providers, analytics, update
// registries, skill downloads): one exchange at a time per call, over
// libcurl, with the safety rules every request of omb follows:
//   - TLS verified against the system's certificate roots, always;
//   - only http and https, paths sent exactly as given; no redirects
//     followed (so no credential can be carried to another host) unless a
//     request without credentials asks for them, and then never from https
//     to http;
//   - header names and values with control characters are refused before
//     anything is sent;
//   - "Content-Type" only when there is a body, and an empty "Expect:" so
//     that a body goes out at once;
//   - one total time limit per exchange, from connecting until the whole
//     answer has been read.
//
// Thread safety: `send` and `send_all` may be called from several threads
// at once; each call borrows an idle transfer loop, with the connections it
// keeps open, from the client's pool (or makes a new one) and gives it back
// afterwards, so later requests reuse the connections of earlier ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel_cli::http {

// A request body written while it is sent, for one too large to hold
// twice: `size` bytes in all, which `read` writes into the room it is given
// in order, returning how many (0 only at the end); `restart` goes back to
// the first byte, for a send that has to begin again.
struct BodyStream {
  std::uint64_t size = 0;
  std::function<std::size_t(std::span<char> room)> read;
  std::function<void()> restart;
};

// The longest answer body an exchange reads unless its request says
// otherwise: far above any answer omb is sent (the largest, review bundles
// and CI logs, run to some megabytes), so that only an endless or absurd
// answer reaches it, and low enough that holding it cannot exhaust a machine.
inline constexpr std::size_t kDefaultMaxBody = std::size_t{256} << 20;

// The failure text of an answer longer than `limit` bytes, naming the limit
// in MiB when it is a whole number of them: "answer larger than 256 MiB".
std::string answer_too_large_text(std::size_t limit);

struct HttpRequest {
  // "GET", "POST", "PUT", "PATCH", "DELETE"; any method may carry a body.
  std::string method;
  // An absolute http or https URL.
  std::string url;
  // Extra headers as (name, value), sent in this order.
  std::vector<std::pair<std::string, std::string>> headers{};
  // Sent as the request body when present (even when empty).
  std::optional<std::string> body{};
  // Sent as the request body instead of `body` when set; it must live until
  // `send` returns.
  BodyStream* streamed_body = nullptr;
  // Redirects followed at most (0: none). Only for requests that carry no
  // credentials.
  long max_redirects = 0;
  // An answer whose body is (or is declared) longer fails with
  // Stage::TooLarge, whatever its status: before any body byte is read when
  // the length is declared, else as soon as the limit is passed, so that an
  // endless answer ends the exchange instead of the process.
  std::size_t max_body = kDefaultMaxBody;
  // Only a 2xx answer's body is read: any other status returns at once,
  // with an empty body (for a download whose error answers are never shown).
  bool success_body_only = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Why an exchange failed: before the answer's headers were complete
// (connecting, TLS, sending, waiting, a refused header), while its body
// was being read, or because the body passed the request's `max_body`
// (`description` is then answer_too_large_text). `description` is an
// English text without any header value.
struct HttpFailure {
  enum class Stage { Send, ReadBody, TooLarge };
  Stage stage = Stage::Send;
  std::string description;
};

class HttpClient {
 public:
  // Fails with a description when libcurl cannot be set up.
  static std::expected<HttpClient, std::string> create(std::chrono::milliseconds total_timeout);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends `request` and reads the whole answer into memory. Any status is a
  // response; only transport failures are errors.
  //
  // The body is read into `buffer`, whose contents are dropped and whose
  // memory is kept: a caller that fetches a large answer again and again
  // hands the last body back and so keeps one buffer, instead of a new one
  // of many megabytes per answer.
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request, std::string buffer = {}) const;

  // How one request of send_all went: its index in the requests and what
  // `send` would have returned for it.
  using OnDone = std::function<void(std::size_t index, std::expected<HttpResponse, HttpFailure> outcome)>;

  // Sends every request at once from the calling thread, each on a
  // connection of its own (or one left open by an earlier exchange), and
  // returns when all have finished, successfully or not; no failure stops
  // another request. `done` is called on this thread for each request as it
  // finishes, in the order they finish, so that an answer can be read while
  // the others are still coming.
  void send_all(std::span<const HttpRequest> requests, const OnDone& done) const;

 private:
  struct Pool;
  explicit HttpClient(std::unique_ptr<Pool> pool);
  // send_all, the first answer read into `buffer`'s memory.
  void run(std::span<const HttpRequest> requests, std::string buffer, const OnDone& done) const;
  std::unique_ptr<Pool> pool_;
};

// True when `text` holds no control character (C0 or DEL), so that it can be
// sent as a header name or value unchanged.
bool is_valid_header_text(std::string_view text);

}  // namespace ombrel_cli::http
