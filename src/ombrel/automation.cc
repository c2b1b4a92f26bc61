/*
 * Runs `omb automation` subcommands through one client built from environment and config. list
 * fetches and relabels the automations before printing. runs fetches the run list and the record
 * together, then enriches the runs with the record. enable and disable read the record, rebuild a
 * PUT body with automation_write_body, and send it through run_request, so the write happens only
 * after a successful read. Each id passes checked_segment before any path is built.
 */
#include "ombrel/automation.h"

#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/shared/automation_labels.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {

using api::ApiRequest;
using api::OmbrelApiClient;
using nlohmann::json;

// "/v1/automations/{id}", the id escaped as one path segment.
CliResult<std::string> automation_path(std::string_view id) {
  // An id that checked_segment refuses returns its error before any request is made.
  auto segment = api::checked_segment(id);
  if (!segment) return std::unexpected(segment.error());
  return "/v1/automations/" + *segment;
}

CliResult<> list_automations(const OmbrelApiClient& client, const AutomationList& c) {
  ApiRequest request = ApiRequest::get("/v1/automations");
  if (c.account) request = std::move(request).with_query("account", *c.account);
  auto answer = client.request_json(request);
  if (!answer) return std::unexpected(answer.error());
  // Labels are promoted in place before the answer is printed.
  promote_automation_labels(*answer);
  return emit(std::move(*answer), c.json);
}

CliResult<> runs(const OmbrelApiClient& client, const AutomationRuns& c) {
  auto path = automation_path(c.id);
  if (!path) return std::unexpected(path.error());
  ApiRequest runs_request = ApiRequest::get(*path + "/runs");
  if (c.limit) runs_request = std::move(runs_request).with_query("limit", *c.limit);

  // Both requests go out together; each is awaited to its end, neither is
  // cancelled by the other's failure.
  const ApiRequest requests[] = {std::move(runs_request), ApiRequest::get(*path)};
  // Outcomes follow the order of requests: [0] is the run list, [1] is the record.
  auto outcomes = client.request_json_all(requests);
  CliResult<json>& run_list = outcomes[0];
  CliResult<json>& record = outcomes[1];
  // The run list is checked first, so its error wins when both requests fail.
  if (!run_list) return std::unexpected(run_list.error());
  if (!record) return std::unexpected(record.error());
  enrich_automation_runs(*run_list, c.id, *record);
  return emit(std::move(*run_list), c.json);
}

CliResult<> switch_automation(const OmbrelApiClient& client, const std::string& id, bool enabled, bool as_json) {
  auto path = automation_path(id);
  if (!path) return std::unexpected(path.error());
  auto answer = client.request_json(ApiRequest::get(*path));
  if (!answer) return std::unexpected(answer.error());
  // The body is built from the answer just read, so fields not set here come from the server's
  // current record.
  auto body = automation_write_body(*answer, id, enabled);
  if (!body) return std::unexpected(body.error());
  ApiRequest write;
  write.path = std::move(*path);
  // Written back to the same path it was read from.
  write.method = ApiMethod::Put;
  write.body = std::move(*body);
  return run_request(client, std::move(write), as_json);
}

}  // namespace

CliResult<json> automation_write_body(const json& answer, std::string_view automation_id, bool enabled) {
  const json* record = &answer;
  if (answer.is_object()) {
    // A present "automation" member is used even when it is null or not an object, in which case
    // every record field counts as missing.
    if (const auto wrapped = answer.find("automation"); wrapped != answer.end()) record = &*wrapped;
  }
  json body(json::value_t::object);
  for (const char* field : {"botId", "name", "definition"}) {
    auto value = required_json_field(*record, field, automation_id);
    if (!value) return std::unexpected(value.error());
    body[field] = std::move(*value);
  }
  // Triggers come from the outer answer, never from the record; the record's own "triggers" is
  // ignored.
  auto triggers = required_json_field(answer, "triggers", automation_id);
  if (!triggers) return std::unexpected(triggers.error());
  body["triggers"] = std::move(*triggers);
  // Default-constructed json is null, which is what is sent when the record has no description.
  json description;
  if (record->is_object()) {
    if (const auto it = record->find("description"); it != record->end()) description = *it;
  }
  body["description"] = std::move(description);
  body["enabled"] = enabled;
  return body;
}

CliResult<> run_automation(const AutomationCommand& command) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  return std::visit(
      [&](const auto& c) -> CliResult<> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, AutomationList>) {
          return list_automations(*client, c);
        } else if constexpr (std::is_same_v<T, AutomationRuns>) {
          return runs(*client, c);
        } else if constexpr (std::is_same_v<T, AutomationEnable>) {
          return switch_automation(*client, c.id, true, c.json);
        } else {
          // Adding a command alternative without a branch here fails the build.
          static_assert(std::is_same_v<T, AutomationDisable>);
          return switch_automation(*client, c.id, false, c.json);
        }
      },
      command);
}

}  // namespace ombrel_cli::ombrel
