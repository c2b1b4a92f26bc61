// The telemetry state of the process and the one way every event goes out:
//
//   capture pipeline: nothing while telemetry is off; else an event with the
//   installation id, "$process_person_profile" false, the event's own
//   properties in order, then the common properties (which win over own
//   properties of the same name), handed to the analytics client.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "telemetry/analytics_client.h"
#include "telemetry/metadata.h"

namespace ombrel_cli::telemetry {

// One property of an event: name and JSON value (text, boolean, unsigned
// number or null).
using Property = std::pair<std::string, nlohmann::json>;

struct Telemetry {
  // Both present exactly when telemetry is on.
  std::unique_ptr<AnalyticsClient> client;
  std::optional<std::string> distinct_id;
  bool ci = false;

  // Captures `event` with `properties` through the pipeline.
  void capture(std::string_view event, std::vector<Property> properties = {}) const;
};

// The process's Telemetry: set once at start-up, never replaced.
class TelemetryCell {
 public:
  // Stores `value` unless a value is stored already (then it is dropped).
  void set(Telemetry value);
  // The stored value, or null before start-up.
  const Telemetry* get() const { return value_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<const Telemetry*> value_{nullptr};
  std::unique_ptr<Telemetry> owned_;
};

extern TelemetryCell TELEMETRY;

// The account's tier and plan as the platform's viewer answer last showed
// them ("unknown" both until then).
using AccountSlot = GuardedSlot<AccountInfo>;

extern AccountSlot ACCOUNT;

// Captures an event on TELEMETRY with four own properties.
void capture(std::string_view event, std::array<Property, 4> properties);
// Captures an event on TELEMETRY with any number of own properties.
void capture_dynamic(std::string_view event, std::vector<Property> properties);

// The start-up sequence on explicit settings; returns the record that
// initialize stores. Exposed for tests, which keep their own record.
Telemetry start(const AnalyticsSettings& settings);

// The analytics client options for `settings`.
AnalyticsOptions analytics_options(const AnalyticsSettings& settings);

}  // namespace ombrel_cli::telemetry
