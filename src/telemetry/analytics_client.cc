/*
 * Implements the batching uploader. capture and shutdown, which may be called from any thread,
 * meet the transport thread's run loop in the mutex-guarded Shared block. capture appends to the
 * bounded queue and wakes the thread. run waits until the oldest queued event is a flush interval
 * old, takes up to batch_size events and uploads them with the lock released. shutdown sets the
 * request flag, waits for run to set done after a final drain bounded by the deadline, and then
 * joins the thread.
 */
#include "telemetry/analytics_client.h"

#include <utility>

#include "base/json_writer.h"
#include "base/thread_start.h"
#include "common/white_space.h"
#include "http/url.h"

namespace ombrel_cli::telemetry {

namespace {

// The service answers an upload with a few bytes that are never read.
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

}  // namespace

// For two events this gives one object with the key, a two-element "batch" array of event,
// distinct_id and properties objects, and "disable_geoip": true. With that option off, the key is
// left out.
std::string batch_body(const AnalyticsOptions& options, const std::deque<AnalyticsEvent>& events) {
  nlohmann::json batch = nlohmann::json::array();
  for (const AnalyticsEvent& e : events) {
    batch.push_back({{"event", e.event}, {"distinct_id", e.distinct_id}, {"properties", e.properties}});
  }
  nlohmann::json body = {{"api_key", options.api_key}, {"batch", std::move(batch)}};
  if (options.disable_geoip) body["disable_geoip"] = true;
  return json_compact(body);
}

std::expected<std::unique_ptr<AnalyticsClient>, std::string> AnalyticsClient::create(AnalyticsOptions options) {
  if (common::is_blank(options.api_key)) return std::unexpected("the project key is blank");
  auto url = http::parse_absolute_url(options.host);
  if (!url) return std::unexpected("invalid analytics address: " + url.error());
  if (url->scheme != "http" && url->scheme != "https") {
    return std::unexpected("the analytics address is not an http or https URL");
  }
  // With a batch_size of zero, take_batch would return empty batches and run would upload them
  // without end.
  if (options.batch_size == 0 || options.max_queued == 0) return std::unexpected("no room for events");
  auto http = http::HttpClient::create(options.request_timeout);
  if (!http) return std::unexpected(http.error());
  std::unique_ptr<AnalyticsClient> client(new AnalyticsClient(std::move(options), std::move(*http)));
  // The thread uses a raw pointer to the client. The pointer stays valid because the destructor
  // runs shutdown, which joins the thread, before any member is destroyed.
  auto transport = start_thread<std::thread>([raw = client.get()] { raw->run(); });
  if (!transport) {
    // No thread will acknowledge a shutdown: the client goes as one that
    // has already ended.
    client->shared_.done = true;
    return std::unexpected("could not start the upload thread: " + transport.error().message());
  }
  client->transport_ = std::move(*transport);
  return client;
}

AnalyticsClient::AnalyticsClient(AnalyticsOptions options, http::HttpClient http)
    : options_(std::move(options)), http_(std::move(http)) {
  std::string base = options_.host;
  while (base.ends_with('/')) base.pop_back();
  batch_url_ = base + "/batch";
}

AnalyticsClient::~AnalyticsClient() { shutdown(); }

bool AnalyticsClient::capture(AnalyticsEvent event) {
  {
    std::lock_guard lock(shared_.mutex);
    // A full queue drops the new event, not an old one: with max_queued 2, a third capture returns
    // false until an upload makes room.
    if (shared_.shutdown_requested || shared_.queue.size() >= options_.max_queued) return false;
    // Only the first event into an empty queue sets the time, so the flush interval counts from
    // the oldest waiting event.
    if (shared_.queue.empty()) shared_.oldest = std::chrono::steady_clock::now();
    shared_.queue.push_back(std::move(event));
  }
  shared_.wake.notify_all();
  return true;
}

void AnalyticsClient::shutdown() {
  {
    std::unique_lock lock(shared_.mutex);
    // Only the first call records the request time, which fixes the drain deadline; later calls go
    // straight to the wait.
    if (!shared_.shutdown_requested) {
      shared_.shutdown_requested = true;
      shared_.shutdown_at = std::chrono::steady_clock::now();
      shared_.wake.notify_all();
    }
    // Returns at once when create set done because no thread started.
    shared_.acknowledged.wait(lock, [this] { return shared_.done; });
  }
  // join_mutex_ keeps two concurrent shutdown calls from both joining the thread; after the first
  // join, joinable is false.
  std::lock_guard join_lock(join_mutex_);
  if (transport_.joinable()) transport_.join();
}

void AnalyticsClient::upload(const std::deque<AnalyticsEvent>& events) const {
  http::HttpRequest request;
  request.method = "POST";
  request.url = batch_url_;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = batch_body(options_, events);
  // The service's answer is never read; a wrong one is cut short.
  request.max_body = kMaxAnswerBytes;
  // Whatever the service answers, the events are gone: nothing is retried.
  (void)http_.send(request);
}

void AnalyticsClient::run() {
  using Clock = std::chrono::steady_clock;
  // The lock is held throughout except while an upload runs, so capture can keep queuing during a
  // slow POST.
  std::unique_lock lock(shared_.mutex);
  auto take_batch = [this] {
    std::deque<AnalyticsEvent> batch;
    while (!shared_.queue.empty() && batch.size() < options_.batch_size) {
      batch.push_back(std::move(shared_.queue.front()));
      shared_.queue.pop_front();
    }
    return batch;
  };

  while (!shared_.shutdown_requested) {
    if (shared_.queue.empty()) {
      shared_.wake.wait(lock, [this] { return shared_.shutdown_requested || !shared_.queue.empty(); });
      continue;
    }
    // oldest is not reset after a batch. So when 250 events wait with batch_size 100, the second
    // and third batches are already due and go out at once.
    const Clock::time_point due = shared_.oldest + options_.flush_interval;
    if (Clock::now() < due) {
      // Only a shutdown request ends this wait early; new events do not move the due time.
      shared_.wake.wait_until(lock, due, [this] { return shared_.shutdown_requested; });
      continue;
    }
    std::deque<AnalyticsEvent> batch = take_batch();
    lock.unlock();
    upload(batch);
    lock.lock();
  }

  // Shutting down: deliver what is left until the deadline, then drop it.
  const Clock::time_point deadline = shared_.shutdown_at + options_.shutdown_deadline;
  // An upload begun just before the deadline may run to its request timeout, which delays the
  // acknowledgement by that much.
  while (!shared_.queue.empty() && Clock::now() < deadline) {
    std::deque<AnalyticsEvent> batch = take_batch();
    lock.unlock();
    upload(batch);
    lock.lock();
  }
  shared_.queue.clear();
  shared_.done = true;
  shared_.acknowledged.notify_all();
}

}  // namespace ombrel_cli::telemetry
