#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "common/ascii_case.h"
#include "support/connection_loop.h"

namespace ombrel_cli::testing {

namespace {

// How much data line() buffers without a newline before giving up: 1 MiB.
constexpr std::size_t kMaxLine = 1024 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A code not listed still goes out with its own number; only the phrase is generic.
    default: return "Status";
  }
}

// Buffered reading of one connection, giving up when the peer goes or the
// server stops.
class ConnectionReader {
 public:
  ConnectionReader(int fd, const ConnectionLoop& loop) : fd_(fd), loop_(loop) {}

  // The next line without its "\n" (or "\r\n"); false when the connection
  // ends first or the line is absurdly long.
  bool line(std::string& out) {
    while (true) {
      // Bytes before pos_ are already consumed; fill() drops them, so there is no erase for each
      // line.
      const std::size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) {
        out.assign(buf_, pos_, nl - pos_);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        pos_ = nl + 1;
        return true;
      }
      // Giving up once more than kMaxLine bytes wait without a newline bounds the memory a peer
      // that never ends a line can use.
      if (buf_.size() - pos_ > kMaxLine || !fill()) return false;
    }
  }

  // Appends exactly `n` more bytes to `out`; false when the connection ends
  // first.
  bool exact(std::size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      if (!fill()) return false;
    }
    out.append(buf_, pos_, n);
    pos_ += n;
    return true;
  }

 private:
  // Drops the consumed prefix, then blocks in wait_readable so that a stopping loop ends the read;
  // a zero-byte recv means the peer has closed.
  bool fill() {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[64 * 1024];
    while (true) {
      if (!loop_.wait_readable(fd_)) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  const ConnectionLoop& loop_;
  std::string buf_;
  std::size_t pos_ = 0;
};

enum class ReadOutcome { kRequest, kClosed, kMalformed };

// Accepts only a number that fills the whole trimmed text in the given base: " 1a " in base 16
// gives 26, while "1a;x" or an empty text fails.
bool parse_size(std::string_view text, int base, std::size_t& out) {
  text = trim(text);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

ReadOutcome read_chunked_body(ConnectionReader& in, HttpRequest& req) {
  std::string line;
  while (true) {
    if (!in.line(line)) return ReadOutcome::kClosed;
    std::size_t size = 0;
    // Chunk extensions after ';' are ignored, so "1a;name=v" reads 26 bytes.
    if (!parse_size(std::string_view(line).substr(0, line.find(';')), 16, size)) {
      return ReadOutcome::kMalformed;
    }
    if (size == 0) break;
    // The data of each chunk must be followed by its own line end, read here as an empty line.
    if (!in.exact(size, req.body) || !in.line(line)) return ReadOutcome::kClosed;
    if (!line.empty()) return ReadOutcome::kMalformed;
  }
  // Trailer fields, up to the empty line that ends the message.
  while (true) {
    if (!in.line(line)) return ReadOutcome::kClosed;
    if (line.empty()) return ReadOutcome::kRequest;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return ReadOutcome::kMalformed;
    // Trailer fields are added to the request's headers, so header() also sees them once the body
    // is read.
    req.headers.emplace_back(line.substr(0, colon), std::string(trim(std::string_view(line).substr(colon + 1))));
  }
}

ReadOutcome read_request(ConnectionReader& in, int fd, HttpRequest& req) {
  std::string line;
  do {
    if (!in.line(line)) return ReadOutcome::kClosed;
  } while (line.empty());  // stray line ends between requests are allowed
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  // The request line must hold exactly two spaces: "GET /a HTTP/1.1" splits into method, target
  // and version, and a third space makes it malformed.
  if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) {
    return ReadOutcome::kMalformed;
  }
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.version = line.substr(sp2 + 1);
  if (req.method.empty() || req.target.empty() || !req.version.starts_with("HTTP/")) {
    return ReadOutcome::kMalformed;
  }
  while (true) {
    if (!in.line(line)) return ReadOutcome::kClosed;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return ReadOutcome::kMalformed;
    req.headers.emplace_back(line.substr(0, colon), std::string(trim(std::string_view(line).substr(colon + 1))));
  }

  // A Transfer-Encoding ending in "chunked" means Content-Length is ignored; with neither header,
  // the body is empty.
  const bool chunked = common::ascii_lowercase(req.header("Transfer-Encoding").value_or("")).ends_with("chunked");
  std::size_t length = 0;
  if (!chunked) {
    // A Content-Length that is not a whole decimal number is malformed, and serve() answers it
    // with 400.
    if (auto cl = req.header("Content-Length"); cl && !parse_size(*cl, 10, length)) {
      return ReadOutcome::kMalformed;
    }
  }
  // The interim 100 Continue goes out before the body is read, because a client waiting for it
  // holds the body back; it is not sent when there is no body.
  if ((chunked || length > 0) && common::ascii_lowercase(req.header("Expect").value_or("")) == "100-continue") {
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  if (chunked) return read_chunked_body(in, req);
  return in.exact(length, req.body) ? ReadOutcome::kRequest : ReadOutcome::kClosed;
}

bool wants_close(const HttpRequest& req) {
  const std::string connection = common::ascii_lowercase(req.header("Connection").value_or(""));
  if (connection.find("close") != std::string::npos) return true;
  // Any Connection value containing "close" closes for every version; HTTP/1.0 also closes unless
  // keep-alive is asked for.
  return req.version == "HTTP/1.0" && connection.find("keep-alive") == std::string::npos;
}

std::string serialize(const HttpResponse& r, bool head_request, bool close) {
  // Answers with 1xx, 204 or 304 carry no body and get no Content-Length.
  const bool bodyless = (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason_phrase(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
  if (r.endless_chunks) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!bodyless && !find_header(r.headers, "Content-Length") && !find_header(r.headers, "Transfer-Encoding")) {
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  if (close && !find_header(r.headers, "Connection")) out += "Connection: close\r\n";
  out += "\r\n";
  // A HEAD answer leaves out the body but keeps its headers, including the length of that body.
  if (!head_request && !bodyless && !r.endless_chunks) out += r.body;
  return out;
}

// Sends chunks of `size` bytes until the peer goes (or the server stops,
// which shuts the connection down).
void send_endless_chunks(int fd, std::size_t size) {
  char digits[32];
  // The size is written in hex, as chunked framing needs: a size of 16 gives "10\r\n", then 16 'x'
  // bytes, then "\r\n".
  const auto end = std::to_chars(digits, digits + sizeof digits, size, 16).ptr;
  const std::string chunk = std::string(digits, end) + "\r\n" + std::string(size, 'x') + "\r\n";
  while (send_all(fd, chunk)) {
  }
}

}  // namespace

// The answers of one route: those queued, then the standing one. Outside the
// anonymous namespace because the server's state holds it.
struct HttpServerRoute {
  // A queued answer is used once, and the standing one answers every request after the queue is
  // empty.
  std::optional<HttpResponse> standing;
  std::deque<HttpResponse> queue;
};

namespace {

using RouteKey = std::pair<std::string, std::string>;

// The next answer of a route, if it has one.
std::optional<HttpResponse> take(std::map<RouteKey, HttpServerRoute>& routes, const RouteKey& key) {
  auto it = routes.find(key);
  if (it == routes.end()) return std::nullopt;
  if (!it->second.queue.empty()) {
    HttpResponse r = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    return r;
  }
  // Returns a copy of the standing answer, so it stays in place for the next request.
  return it->second.standing;
}

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  // Names are compared without regard to ASCII case, and the first match wins when a header
  // repeats.
  const std::string wanted = common::ascii_lowercase(name);
  for (const auto& [key, value] : headers) {
    if (common::ascii_lowercase(key) == wanted) return value;
  }
  return std::nullopt;
}

// The target "/a?b=1" gives the path "/a" and the query "b=1"; a target without '?' has an empty
// query.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::query() const {
  const std::size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

HttpResponse HttpResponse::json(std::string body, int status) {
  HttpResponse r{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
  return r;
}

HttpResponse HttpResponse::text(std::string body, int status) {
  HttpResponse r{.status = status, .headers = {{"Content-Type", "text/plain"}}, .body = std::move(body)};
  return r;
}

HttpResponse HttpResponse::hang_up() {
  HttpResponse r;
  // An answer cut after zero bytes makes serve() close the connection without writing anything.
  r.cut_after = 0;
  return r;
}

HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct HttpServer::Impl {
  mutable std::mutex mu;
  mutable std::condition_variable arrived;
  std::map<RouteKey, HttpServerRoute> by_target;  // guarded by mu
  std::map<RouteKey, HttpServerRoute> by_path;    // guarded by mu
  // std::greater puts a longer prefix before a shorter one that it extends, for example "/git/x"
  // before "/git", so the first match found is the longest.
  std::map<std::string, Handler, std::greater<>> handlers;  // guarded by mu; longest prefix first
  std::optional<HttpResponse> fallback;  // guarded by mu
  std::vector<HttpRequest> requests;    // guarded by mu
  std::uint64_t connections = 0;        // guarded by mu
  std::uint64_t answers_sent = 0;       // guarded by mu
  bool stopping = false;                // guarded by mu; wakes held answers
  std::uint16_t port = 0;
  std::unique_ptr<ConnectionLoop> loop;  // last: stops before the rest goes

  // The scripted answer, or the handler that makes it.
  std::variant<HttpResponse, Handler> choose(const HttpRequest& req) {
    // Lookup order: the exact target with its query, then the path alone, then the longest
    // matching handler prefix, then the default, and otherwise a 404 naming the request.
    if (auto r = take(by_target, {req.method, req.target})) return *r;
    if (auto r = take(by_path, {req.method, req.path()})) return *r;
    const std::string path = req.path();
    for (const auto& [prefix, handler] : handlers) {
      if (path.starts_with(prefix)) return handler;
    }
    if (fallback) return *fallback;
    return HttpResponse::text("no scripted answer for " + req.method + " " + req.target + "\n", 404);
  }

  void serve(int fd, const ConnectionLoop& loop) {
    std::uint64_t id;
    {
      std::lock_guard lock(mu);
      // Ids start at 1, and all requests on one connection share the same id.
      id = ++connections;
    }
    ConnectionReader in(fd, loop);
    while (true) {
      HttpRequest req;
      req.connection = id;
      switch (read_request(in, fd, req)) {
        case ReadOutcome::kClosed:
          return;
        case ReadOutcome::kMalformed:
          // A malformed request gets one 400 with Connection: close and the connection ends, since
          // the reader's place in the stream is then unknown.
          send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        case ReadOutcome::kRequest:
          break;
      }
      std::variant<HttpResponse, Handler> chosen;
      {
        std::lock_guard lock(mu);
        chosen = choose(req);
        // Choosing, recording and noting how many answers have gone out all happen under one lock,
        // so answered_before tells which earlier answers a request could have seen.
        req.answered_before = answers_sent;
        requests.push_back(req);
        arrived.notify_all();
      }
      // A handler runs outside the lock, so a slow one such as git http-backend does not block
      // other connections or the tests' queries.
      HttpResponse response = std::holds_alternative<Handler>(chosen) ? std::get<Handler>(chosen)(req)
                                                                      : std::get<HttpResponse>(std::move(chosen));
      // after_requests holds this answer until that many requests have arrived in total, or until
      // kHoldLimit passes; if the server stops first, the answer is dropped and the connection
      // closes.
      if (response.after_requests && !hold(*response.after_requests)) return;
      // The delay sleeps through the loop, so stopping cuts it short and closes the connection.
      if (response.delay.count() > 0 && !loop.sleep_for(response.delay)) return;
      const bool close = response.close || wants_close(req);
      const std::string bytes = serialize(response, req.method == "HEAD", close);
      {
        // Counted before the first byte goes, so a request the client sends
        // once it has this answer always sees it counted.
        std::lock_guard lock(mu);
        ++answers_sent;
      }
      if (response.cut_after) {
        // Sends at most cut_after bytes of the serialized answer and then closes; a value of 0
        // closes at once.
        send_all(fd, std::string_view(bytes).substr(0, std::min(*response.cut_after, bytes.size())));
        return;
      }
      // Unless it closes, the connection stays open and the loop reads the next request from it.
      if (!send_all(fd, bytes) || close) return;
      // The headers already said the body is chunked; the chunks then run until a send fails.
      if (response.endless_chunks) {
        send_endless_chunks(fd, *response.endless_chunks);
        return;
      }
    }
  }

  // Waits, asleep until a request arrives, until `count` requests have
  // arrived or kHoldLimit has passed; false when the server stops first.
  bool hold(std::size_t count) {
    std::unique_lock lock(mu);
    // The predicate is checked before sleeping, so requests that have already arrived count; a
    // timeout still lets the answer go.
    arrived.wait_for(lock, kHoldLimit, [&] { return stopping || requests.size() >= count; });
    return !stopping;
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // errno is saved because close could change it before the message is built.
    const int saved = errno;
    ::close(fd);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(saved));
  }
  impl_->port = ntohs(addr.sin_port);
  // Capturing the raw Impl pointer works because the loop belongs to that Impl and is destroyed
  // before the rest of it.
  impl_->loop = std::make_unique<ConnectionLoop>(
      fd, [impl = impl_.get()](int conn, const ConnectionLoop& loop) { impl->serve(conn, loop); });
}

// Only sets stopping and wakes held answers; destroying impl_ afterwards destroys the loop, whose
// destructor stops it and joins the connection threads.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->arrived.notify_all();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void HttpServer::answer(std::string_view method, std::string_view path, HttpResponse response) {
  std::lock_guard lock(impl_->mu);
  // Replaces any earlier standing answer for the route; answers already queued are still served
  // first.
  impl_->by_path[{std::string(method), std::string(path)}].standing = std::move(response);
}

void HttpServer::answer_target(std::string_view method, std::string_view target, HttpResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->by_target[{std::string(method), std::string(target)}].standing = std::move(response);
}

void HttpServer::enqueue(std::string_view method, std::string_view path, HttpResponse response) {
  std::lock_guard lock(impl_->mu);
  // Each queued answer is served once, in order, before the standing answer.
  impl_->by_path[{std::string(method), std::string(path)}].queue.push_back(std::move(response));
}

void HttpServer::enqueue_target(std::string_view method, std::string_view target, HttpResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->by_target[{std::string(method), std::string(target)}].queue.push_back(std::move(response));
}

void HttpServer::handle_prefix(std::string_view prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Registering the same prefix again replaces its handler.
  impl_->handlers[std::string(prefix)] = std::move(handler);
}

void HttpServer::set_default(HttpResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(response);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller's list does not change as more requests arrive.
  return impl_->requests;
}

std::vector<HttpRequest> HttpServer::requests_to(std::string_view method, std::string_view path) const {
  std::vector<HttpRequest> out;
  std::lock_guard lock(impl_->mu);
  for (const auto& r : impl_->requests) {
    // Compares the path without its query.
    if (r.method == method && r.path() == path) out.push_back(r);
  }
  return out;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests.size();
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Returns at once when enough requests have already arrived, and false when the timeout passes
  // with fewer.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

std::uint64_t HttpServer::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

}  // namespace ombrel_cli::testing
