#include "ombrel/status/status.h"

#include <future>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_activity_rows.h"
#include "ombrel/status/status_ci.h"
#include "ombrel/status/status_drafts.h"
#include "ombrel/status/status_keep.h"
#include "ombrel/status/status_members.h"
#include "ombrel/status/status_rows.h"
#include "ombrel/status/status_view.h"
#include "output/human_output.h"
#include "output/json_output.h"

namespace ombrel_cli::ombrel {

namespace {

using api::ApiRequest;
using nlohmann::json;

// The sources in the order of their requests.
enum Source : size_t {
  kViewer,
  kPulls,
  kIssues,
  kRuns,
  kAutomations,
  kNotifications,
  kRepositoryInvitations,
  kOrganizationInvitations,
};

// The repository of the `origin` remote, or none for any failure.
std::optional<api::RepoParts> repository_context() {
  auto url = api::origin_remote();
  if (!url) return std::nullopt;
  auto parts = api::repo_parts(*url);
  if (!parts) return std::nullopt;
  return std::move(*parts);
}

// The eight requests that need no repository.
std::vector<ApiRequest> source_requests() {
  std::vector<ApiRequest> requests;
  requests.push_back(ApiRequest::get("/v1/viewer"));
  requests.push_back(status_pulls_request());
  requests.push_back(ApiRequest::get("/v1/issues/mine").with_query("state", "all").with_query("per_page", 30u));
  requests.push_back(ApiRequest::get("/v1/ai/runs").with_query("limit", 10u));
  requests.push_back(ApiRequest::get("/v1/automations"));
  requests.push_back(ApiRequest::get("/v1/inbox/unread").with_query("limit", 10u));
  requests.push_back(ApiRequest::get("/v1/me/repo-invitations"));
  requests.push_back(ApiRequest::get("/v1/me/org-invitations"));
  return requests;
}

// What each source's value keeps of its answer, in the order of the
// requests: `--json` prints most answers whole.
std::vector<const JsonKeep*> source_keeps(bool json_output) {
  std::vector<const JsonKeep*> keeps = {
      &kStatusViewerKeep,      &kStatusWorkItemsKeep, &kStatusWorkItemsKeep,   &kStatusRunsKeep,
      &kStatusAutomationsKeep, &kStatusInboxKeep,     &kStatusInvitationsKeep, &kStatusInvitationsKeep,
  };
  if (json_output) {
    for (size_t source : {kViewer, kPulls, kIssues, kRuns, kNotifications, kRepositoryInvitations,
                          kOrganizationInvitations}) {
      keeps[source] = nullptr;
    }
  }
  return keeps;
}

// The repository of the checkout and, with one, the answer of its recent
// CI runs.
struct CiLookup {
  std::optional<api::RepoParts> repository;
  CliResult<json> runs = json();
};

// Finds the repository with git and, as soon as the client is there too,
// asks for its CI runs: git takes about as long as starting the HTTP
// library, so neither waits for the other, and the other eight requests go
// out without waiting for git. No request without a client (null).
CiLookup look_up_ci(const std::shared_future<const api::OmbrelApiClient*>& client) {
  CiLookup lookup;
  lookup.repository = repository_context();
  if (!lookup.repository) return lookup;
  const api::OmbrelApiClient* ready = client.get();
  if (ready == nullptr) return lookup;
  lookup.runs = ready->request_json(ApiRequest::get("/v1/ci/workflow-runs")
                                        .with_query("owner", lookup.repository->owner)
                                        .with_query("repo", lookup.repository->name)
                                        .with_query("per_page", 10u),
                                    &kStatusCiKeep);
  return lookup;
}

// The answer, or the error value of a failed request.
json source_value(CliResult<json>& outcome) {
  if (outcome) return std::move(*outcome);
  return error_value(std::move(outcome.error()));
}

// The draft total: null when the pull-request source failed, else the
// count over all pages or the error value of the page that failed.
json draft_total(const api::OmbrelApiClient& client, const json& pulls) {
  if (status_error(pulls)) return nullptr;
  auto count = status_total_draft_pulls(client, pulls);
  if (!count) return error_value(std::move(count.error()));
  return *count;
}

}  // namespace

CliResult<> run_status(const cli::JsonOutput& output) {
  // The client outlives the lookup, which uses it from its own thread.
  std::optional<api::OmbrelApiClient> client;
  std::promise<const api::OmbrelApiClient*> client_ready;
  const std::shared_future<const api::OmbrelApiClient*> client_known = client_ready.get_future().share();
  std::future<CiLookup> ci;
  try {
    ci = std::async(std::launch::async, look_up_ci, client_known);
  } catch (const std::system_error&) {
    ci = std::async(std::launch::deferred, look_up_ci, client_known);
  }
  auto built = api::OmbrelApiClient::from_env_and_config();
  if (!built) {
    client_ready.set_value(nullptr);
    return std::unexpected(built.error());
  }
  client.emplace(std::move(*built));
  client_ready.set_value(&*client);

  std::vector<CliResult<json>> outcomes = client->request_json_all(source_requests(), source_keeps(output.json));
  CiLookup lookup = ci.get();
  const std::optional<api::RepoParts>& repository = lookup.repository;
  if (!outcomes[kViewer]) return std::unexpected(std::move(outcomes[kViewer].error()));

  json viewer = std::move(*outcomes[kViewer]);
  json pulls = source_value(outcomes[kPulls]);
  json pull_totals = {{"draft", draft_total(*client, pulls)}, {"open", status_bucket_count_value(pulls, "authored")}};

  json snapshot = json::object();
  snapshot["admin"] = find_bool_key(viewer, {"admin", "isAdmin", "siteAdmin"}).value_or(false);
  json automations = source_value(outcomes[kAutomations]);
  json runs = source_value(outcomes[kRuns]);
  if (!output.json) automations = status_automations_of_runs(std::move(automations), runs);
  snapshot["automations"] = status_automation_catalog(std::move(automations));
  snapshot["ci"] = repository ? status_ci_snapshot(*repository, std::move(lookup.runs)) : status_ci_snapshot();
  if (repository) snapshot["cli_tip"] = kStatusCliTip;
  snapshot["inbox"] = {
      {"notifications", source_value(outcomes[kNotifications])},
      {"organizationInvitations", source_value(outcomes[kOrganizationInvitations])},
      {"repositoryInvitations", source_value(outcomes[kRepositoryInvitations])},
  };
  snapshot["issues"] = source_value(outcomes[kIssues]);
  snapshot["pullTotals"] = std::move(pull_totals);
  snapshot["pulls"] = std::move(pulls);
  snapshot["runs"] = std::move(runs);
  snapshot["viewer"] = std::move(viewer);

  if (output.json) {
    canonicalize_pull_urls(snapshot);
    return print_json(snapshot);
  }
  if (auto printed = print_human_with_root_title(status_human_view(snapshot), "Status"); !printed) return printed;
  if (repository) return print_status_tip();
  return {};
}

}  // namespace ombrel_cli::ombrel
