#include "http/http_client.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>
#include <span>

#include <curl/curl.h>
#include <fmt/format.h>

#include "common/ascii_case.h"
#include "http/deferred_tls.h"

namespace ombrel_cli::http {

namespace {

// libcurl's global set-up, once per process, before the first handle.
CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A transfer loop (a multi handle): the connections and the addresses
// looked up stay in it from one exchange to the next.
struct CurlLoopDeleter {
  void operator()(CURLM* loop) const { curl_multi_cleanup(loop); }
};
using CurlLoop = std::unique_ptr<CURLM, CurlLoopDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What the callbacks of one exchange fill in.
struct Exchange {
  CURL* curl = nullptr;
  std::string body;
  long header_status = 0;
  // The header block of the final (non-1xx) answer has ended: any later
  // failure happened while reading the body.
  bool headers_complete = false;
  size_t max_body = kDefaultMaxBody;
  bool success_body_only = false;
  bool too_large = false;
  // The exchange stopped after the headers of a non-2xx answer whose body
  // is not wanted.
  bool status_only = false;
  // Some answer of this exchange came over https: no redirect may lead back
  // to plain http.
  bool seen_https = false;
  bool downgrade = false;
  bool follows_redirects = false;
};

// Gives `body` room for `need` bytes in all: the next power of two, so that
// an answer of unknown length is copied about once in all as it grows and an
// answer of a round size fits its room, but never beyond `limit`, which no
// answer that is kept passes. The room is made in a fresh string, since
// std::string's own growth cannot be held to a size (it at least doubles).
void make_room(std::string& body, size_t need, size_t limit) {
  if (need <= body.capacity()) return;
  std::string grown;
  grown.reserve(std::min(std::bit_ceil(need), limit));
  grown.append(body);
  body.swap(grown);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string& body = exchange->body;
  const size_t length = size * count;
  if (length > exchange->max_body - body.size()) {
    exchange->too_large = true;
    return 0;
  }
  make_room(body, body.size() + length, exchange->max_body);
  body.append(data, length);
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK": the code follows the first space.
    const size_t space = line.find(' ');
    long code = 0;
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      code = code * 10 + (line[i] - '0');
    }
    exchange->header_status = code;
  } else if (exchange->header_status >= 300 && exchange->header_status < 400 &&
             common::starts_with_ignoring_ascii_case(line, "location:")) {
    std::string_view target = line.substr(9);
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
    if (common::starts_with_ignoring_ascii_case(target, "https:")) exchange->seen_https = true;
    if (exchange->seen_https && common::starts_with_ignoring_ascii_case(target, "http:")) {
      exchange->downgrade = true;
      return 0;
    }
  } else if (line == "\r\n" || line == "\n") {
    if (exchange->header_status >= 200) {
      exchange->headers_complete = true;
      const bool redirecting = exchange->header_status >= 300 && exchange->header_status < 400 &&
                               exchange->follows_redirects;
      // The body of a redirect that is followed is never handed over.
      if (redirecting) return size * count;
      if (exchange->success_body_only && exchange->header_status >= 300) {
        exchange->status_only = true;
        return 0;
      }
      curl_off_t declared = -1;
      if (curl_easy_getinfo(exchange->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK) declared = -1;
      if (declared > 0 && static_cast<std::uint64_t>(declared) > exchange->max_body) {
        exchange->too_large = true;
        return 0;
      }
      // Room for the announced body at once, so that a large answer is not
      // copied while it grows. A fresh buffer gets exactly that room; one
      // handed back by a caller that fetches a growing answer again and
      // again grows at least twofold (the string's own reserve), so that it
      // is not made anew, and its pages faulted in again, for every answer.
      if (declared > 0) exchange->body.reserve(static_cast<size_t>(declared));
    }
  }
  return size * count;
}

size_t on_read(char* data, size_t size, size_t count, void* user) {
  return static_cast<BodyStream*>(user)->read(std::span<char>(data, size * count));
}

int on_seek(void* user, curl_off_t offset, int origin) {
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<BodyStream*>(user)->restart();
  return CURL_SEEKFUNC_OK;
}

bool append_header(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

}  // namespace

std::string answer_too_large_text(std::size_t limit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (limit >= kMiB && limit % kMiB == 0) return fmt::format("answer larger than {} MiB", limit / kMiB);
  return fmt::format("answer larger than {} bytes", limit);
}

bool is_valid_header_text(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// One exchange under way: its handle, its header lines and what its
// callbacks fill in. It stays where it was made: libcurl holds pointers into it.
struct Transfer {
  CurlHandle handle;
  CurlList headers;
  Exchange exchange;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

std::unexpected<HttpFailure> exchange_failure(std::string description) {
  return std::unexpected(HttpFailure{HttpFailure::Stage::Send, std::move(description)});
}

// The header lines of `request`, or the failure of a header that may not be sent.
std::expected<CurlList, HttpFailure> header_lines(const HttpRequest& request) {
  CurlList headers;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !is_valid_header_text(name) || name.find(':') != std::string::npos) {
      return exchange_failure(fmt::format("invalid HTTP header name {:?}", name));
    }
    // The value is never repeated: it may be a credential.
    if (!is_valid_header_text(value)) {
      return exchange_failure(fmt::format("invalid HTTP header value for {}: control character", name));
    }
    if (!append_header(headers, name + ": " + value)) return exchange_failure("out of memory");
  }
  // An empty "Expect:" stops libcurl from waiting for "100 Continue"; an
  // empty "Content-Type:" stops it from inventing a form type without a body.
  if (!append_header(headers, "Expect:")) return exchange_failure("out of memory");
  const bool has_body = request.body || request.streamed_body != nullptr;
  if (!has_body && !append_header(headers, "Content-Type:")) return exchange_failure("out of memory");
  return headers;
}

// Sets every option of `request` on the transfer's handle, from a reset.
void configure_transfer(Transfer& transfer, const HttpRequest& request, std::chrono::milliseconds timeout) {
  CURL* curl = transfer.handle.get();
  // Options of the previous exchange go.
  curl_easy_reset(curl);
  Exchange& exchange = transfer.exchange;
  exchange.curl = curl;
  exchange.max_body = request.max_body;
  exchange.success_body_only = request.success_body_only;
  exchange.seen_https = common::starts_with_ignoring_ascii_case(request.url, "https:");
  exchange.follows_redirects = request.max_redirects > 0;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (request.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

  const bool has_body = request.body || request.streamed_body != nullptr;
  const bool sends_body = has_body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (BodyStream* stream = request.streamed_body) {
    stream->restart();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(stream->size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, stream);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, stream);
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (sends_body) {
    // Methods that usually carry a body get "Content-Length: 0" without one.
    static constexpr char kNoBody[] = "";
    const char* data = request.body ? request.body->data() : kNoBody;
    const size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

// What a finished transfer gives: its answer, or why it has none.
std::expected<HttpResponse, HttpFailure> transfer_outcome(Transfer& transfer, CURLcode code) {
  Exchange& exchange = transfer.exchange;
  long status = 0;
  curl_easy_getinfo(transfer.handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (exchange.too_large) {
    return std::unexpected(HttpFailure{HttpFailure::Stage::TooLarge, answer_too_large_text(exchange.max_body)});
  }
  if (exchange.status_only) return HttpResponse{exchange.header_status, {}};
  if (exchange.downgrade) return exchange_failure("refused a redirect from https to http");
  if (code != CURLE_OK) {
    std::string description = transfer.error_buffer[0] != '\0' ? transfer.error_buffer : curl_easy_strerror(code);
    return std::unexpected(HttpFailure{
        exchange.headers_complete ? HttpFailure::Stage::ReadBody : HttpFailure::Stage::Send,
        std::move(description)});
  }
  if (!exchange.headers_complete) {
    // libcurl takes a connection closed inside the header block for the end
    // of an answer; that answer is not whole.
    return exchange_failure("connection closed before the answer's headers were complete");
  }
  return HttpResponse{status, std::move(exchange.body)};
}

}  // namespace

// Built inside a unity source, this file is taken by the compiler for a
// header, and a class defined in a header must not hold types of an unnamed
// namespace. It is not one: this class is defined here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
struct HttpClient::Pool {
  std::chrono::milliseconds timeout;
  std::mutex mutex;
  std::vector<CurlHandle> idle;      // guarded by mutex
  // Each loop serves one caller at a time; the connections of the caller
  // that gave it back stay open in it for the next. Guarded by mutex.
  std::vector<CurlLoop> idle_loops;

  CurlHandle take() {
    CurlHandle handle = take_from(idle);
    return handle ? std::move(handle) : CurlHandle(curl_easy_init());
  }
  CurlLoop take_loop() {
    CurlLoop loop = take_from(idle_loops);
    return loop ? std::move(loop) : CurlLoop(curl_multi_init());
  }
  void give_back(CurlHandle handle) { give_back_to(idle, std::move(handle)); }
  void give_back(CurlLoop loop) { give_back_to(idle_loops, std::move(loop)); }

 private:
  // The last one given back, or null.
  template <class Handle>
  Handle take_from(std::vector<Handle>& list) {
    std::lock_guard lock(mutex);
    if (list.empty()) return nullptr;
    Handle handle = std::move(list.back());
    list.pop_back();
    return handle;
  }
  template <class Handle>
  void give_back_to(std::vector<Handle>& list, Handle handle) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(handle));
  }
};
#pragma GCC diagnostic pop

HttpClient::HttpClient(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(std::chrono::milliseconds total_timeout) {
  const CURLcode init = global_init();
  if (init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init)));
  auto pool = std::make_unique<Pool>();
  pool->timeout = total_timeout;
  CurlHandle first(curl_easy_init());
  if (!first) return std::unexpected(std::string("could not create a transfer handle"));
  pool->idle.push_back(std::move(first));
  return HttpClient(std::move(pool));
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request, std::string buffer) const {
  std::expected<HttpResponse, HttpFailure> result = exchange_failure("the exchange did not run");
  run(std::span<const HttpRequest>(&request, 1), std::move(buffer), [&result](size_t, std::expected<HttpResponse, HttpFailure> outcome) {
    result = std::move(outcome);
  });
  return result;
}

void HttpClient::send_all(std::span<const HttpRequest> requests, const OnDone& done) const {
  run(requests, {}, done);
}

void HttpClient::run(std::span<const HttpRequest> requests, std::string buffer, const OnDone& done) const {
  CurlLoop loop = pool_->take_loop();
  if (!loop) {
    for (size_t i = 0; i < requests.size(); ++i) done(i, exchange_failure("could not create a transfer loop"));
    return;
  }
  CURLM* multi = loop.get();
  std::vector<std::unique_ptr<Transfer>> transfers(requests.size());
  size_t active = 0;
  bool broken = false;

  // Ends transfer `i` with `code`: its handle leaves the loop for the pool,
  // and `done` hears how it went.
  const auto finish = [&](size_t i, CURLcode code) {
    Transfer& transfer = *transfers[i];
    std::expected<HttpResponse, HttpFailure> result = transfer_outcome(transfer, code);
    curl_multi_remove_handle(multi, transfer.handle.get());
    // The buffer and the header lines go with the transfer; the handle
    // outlives them in the pool.
    curl_easy_setopt(transfer.handle.get(), CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(transfer.handle.get(), CURLOPT_HTTPHEADER, nullptr);
    pool_->give_back(std::move(transfer.handle));
    transfers[i].reset();
    --active;
    done(i, std::move(result));
  };

  const bool proxy_named = proxy_named_in_environment();
  for (size_t i = 0; i < requests.size(); ++i) {
    auto headers = header_lines(requests[i]);
    if (!headers) {
      done(i, std::unexpected(std::move(headers.error())));
      continue;
    }
    // TLS starts before the first transfer that may use it (deferred_tls.h).
    if (may_use_tls(requests[i], proxy_named) && !start_tls()) {
      done(i, exchange_failure(curl_easy_strerror(CURLE_FAILED_INIT)));
      continue;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->headers = std::move(*headers);
    transfer->handle = pool_->take();
    if (!transfer->handle) {
      done(i, exchange_failure("could not create a transfer handle"));
      continue;
    }
    if (i == 0) transfer->exchange.body = std::move(buffer);
    transfer->exchange.body.clear();
    configure_transfer(*transfer, requests[i], pool_->timeout);
    curl_easy_setopt(transfer->handle.get(), CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
    if (curl_multi_add_handle(multi, transfer->handle.get()) != CURLM_OK) {
      pool_->give_back(std::move(transfer->handle));
      done(i, exchange_failure("could not start the transfer"));
      continue;
    }
    transfers[i] = std::move(transfer);
    ++active;
  }

  while (active > 0) {
    int running = 0;
    CURLMcode status = curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* index = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &index);
      finish(reinterpret_cast<size_t>(index), message->data.result);
    }
    if (active == 0) break;
    if (status == CURLM_OK) status = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (status != CURLM_OK) {
      // The loop itself failed: every transfer still under way ends with
      // it, and the loop is not used again.
      broken = true;
      const std::string description = curl_multi_strerror(status);
      for (size_t i = 0; i < transfers.size(); ++i) {
        if (!transfers[i]) continue;
        std::snprintf(transfers[i]->error_buffer, CURL_ERROR_SIZE, "%s", description.c_str());
        finish(i, CURLE_FAILED_INIT);
      }
    }
  }
  if (!broken) pool_->give_back(std::move(loop));
}

}  // namespace ombrel_cli::http
