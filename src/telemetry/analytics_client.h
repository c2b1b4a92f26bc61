// Our analytics client: events are handed over without waiting and uploaded
// by a background thread, in batches, as uncompressed JSON POSTs to
// "{host}/batch":
//
//   {"api_key":"...","disable_geoip":true,
//    "batch":[{"event":"cli_usage","distinct_id":"...","properties":{...}}]}
//
// An event waits in the buffer at most the flush interval before its upload
// starts. Shutdown asks the thread to deliver what it still holds, waits for
// its acknowledgement (given at the latest once the shutdown deadline has
// passed after the request, plus an upload already under way) and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/http_client.h"

namespace ombrel_cli::telemetry {

struct AnalyticsOptions {
  std::string api_key;
  // Base address of the analytics service: an http or https URL.
  std::string host;
  std::chrono::milliseconds request_timeout{2000};
  std::chrono::milliseconds flush_interval{1000};
  std::chrono::milliseconds shutdown_deadline{1000};
  // Asks the service not to derive a location from the sender's address.
  bool disable_geoip = true;
  // Events held at once; later ones are dropped until uploads make room.
  std::size_t max_queued = 1000;
  // Events per upload.
  std::size_t batch_size = 100;
};

struct AnalyticsEvent {
  std::string event;
  std::string distinct_id;
  nlohmann::json properties = nlohmann::json::object();
};

// The request body of one upload of `events`.
std::string batch_body(const AnalyticsOptions& options, const std::deque<AnalyticsEvent>& events);

class AnalyticsClient {
 public:
  // Checks the options (a key that is not blank, an http or https host)
  // and starts the transport thread. Fails with a reason otherwise, also
  // when the thread cannot start (a limit on processes or threads).
  static std::expected<std::unique_ptr<AnalyticsClient>, std::string> create(AnalyticsOptions options);
  // Shuts down (see shutdown) when still running.
  ~AnalyticsClient();
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  // Queues one event for upload. False when it was dropped: after shutdown,
  // or with the queue full.
  bool capture(AnalyticsEvent event);

  // Delivers what is queued within the shutdown deadline and ends the
  // transport thread. A second call only waits for the thread to end.
  void shutdown();

 private:
  AnalyticsClient(AnalyticsOptions options, http::HttpClient http);
  void run();
  void upload(const std::deque<AnalyticsEvent>& events) const;

  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable acknowledged;
    std::deque<AnalyticsEvent> queue;
    // When the oldest queued event arrived.
    std::chrono::steady_clock::time_point oldest{};
    bool shutdown_requested = false;
    std::chrono::steady_clock::time_point shutdown_at{};
    bool done = false;
  };

  AnalyticsOptions options_;
  http::HttpClient http_;
  std::string batch_url_;
  Shared shared_;
  std::mutex join_mutex_;
  std::thread transport_;
};

}  // namespace ombrel_cli::telemetry
