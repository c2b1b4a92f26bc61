/*
 * Holds the process's single Telemetry record and sends every event through it. start decides, in
 * order, the opt-out, a non-blank key, the installation id and the client, then records the
 * install and usage events; initialize publishes the result once into TELEMETRY. capture and
 * capture_dynamic read that record without locking and do nothing until it is set or while
 * telemetry is off.
 */
#include "telemetry/state.h"

#include "common/white_space.h"
#include "telemetry/installation_id.h"
#include "telemetry/opt_out.h"

namespace ombrel_cli::telemetry {

TelemetryCell TELEMETRY;
AccountSlot ACCOUNT;

void TelemetryCell::set(Telemetry value) {
  std::lock_guard lock(mutex_);
  // The first value wins; the mutex keeps two concurrent setters from both storing, and any later
  // value is destroyed here.
  if (owned_) return;
  owned_ = std::make_unique<Telemetry>(std::move(value));
  // The release store pairs with get's acquire load, so readers that see the pointer also see the
  // fully built record; owned_ keeps it alive for the rest of the process.
  value_.store(owned_.get(), std::memory_order_release);
}

void Telemetry::capture(std::string_view event, std::vector<Property> properties) const {
  if (!client || !distinct_id) return;
  AnalyticsEvent e{std::string(event), *distinct_id, nlohmann::json::object()};
  // Set before the caller's properties, so an own property of that name would replace it; the
  // common properties are added last and override both.
  e.properties["$process_person_profile"] = false;
  for (auto& [name, value] : properties) e.properties[name] = std::move(value);
  add_common_metadata(e.properties, ci);
  (void)client->capture(std::move(e));
}

void capture(std::string_view event, std::array<Property, 4> properties) {
  capture_dynamic(event, std::vector<Property>(std::make_move_iterator(properties.begin()),
                                               std::make_move_iterator(properties.end())));
}

void capture_dynamic(std::string_view event, std::vector<Property> properties) {
  if (const Telemetry* t = TELEMETRY.get()) t->capture(event, std::move(properties));
}

AnalyticsOptions analytics_options(const AnalyticsSettings& settings) {
  AnalyticsOptions options;
  options.api_key = settings.key;
  options.host = settings.url;
  return options;
}

Telemetry start(const AnalyticsSettings& settings) {
  Telemetry t;
  t.ci = ci_environment();
  // ci is filled in even when telemetry stays off; an early return leaves client and distinct_id
  // empty, and that is what makes capture silent.
  if (telemetry_is_off() || common::is_blank(settings.key)) return t;
  auto id = installation_id();
  if (!id) return t;
  auto client = AnalyticsClient::create(analytics_options(settings));
  if (!client) return t;
  t.client = std::move(*client);
  t.distinct_id = id->id;
  // "cli_install" goes out only when the installation id was just created, and always before that
  // run's "cli_usage".
  if (id->created) t.capture("cli_install");
  t.capture("cli_usage");
  return t;
}

void initialize(const AnalyticsSettings& settings) { TELEMETRY.set(start(settings)); }

void shutdown() {
  const Telemetry* t = TELEMETRY.get();
  // With telemetry off, or before initialize, there is no client and nothing to shut down.
  if (t && t->client) t->client->shutdown();
}

}  // namespace ombrel_cli::telemetry
