// The checks of one pull request and its human view.
//
// The checks are one list of rows: first the check runs of the platform's
// status document, then the AI automation runs that this pull request
// triggered. Every row has the keys "finishedAt", "name", "required",
// "source" ("CI" or "Automation"), "startedAt" and "status" (automation
// rows also "automationId"); a member the platform did not send is null.
//
// The human view prints {"pullRequest", "checks", ...} through the generic
// renderer, then the pull request's body as Markdown under "## Body".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/pr_command.h"
#include "ombrel/api/client.h"
#include "ombrel/pr/pr_repo.h"

namespace ombrel_cli::ombrel {

// `omb pr status`: GET {prefix}/pulls/{n}/status, printed as it comes.
CliResult<> run_pr_status(const api::OmbrelApiClient& client, const PrStatus& args);

// The checks of pull request `number`, whose answer of "{prefix}/pulls/{n}"
// is `pull_request`. Only the status request is fatal (its error is the
// result); a failed repository, runs or automations request only leaves
// automation rows out or gives them their fallback label.
CliResult<std::vector<nlohmann::json>> pull_request_checks(const api::OmbrelApiClient& client, const PrRepo& repo,
                                                           uint64_t number, const nlohmann::json& pull_request);

// One row per element of the status document's "checkRuns" (else
// "check_runs"); none when that member is not an array. Never fails.
std::vector<nlohmann::json> check_run_rows(const nlohmann::json& status);

// The repository id of a pull-request answer: "repositoryId" or
// "repository_id" at its top, else "id", "repositoryId" or "repository_id"
// of its "repository", else that of its "detail", recursively. A non-blank
// string whole, or a number as decimal text.
std::optional<std::string> extract_repository_id(const nlohmann::json& value);

// The runs of the runs answer's item list that belong to this pull request:
// same repository id, a target number equal to `number` (an integer, or a
// string of decimal digits with an optional "+"), a target kind of "pull",
// "pull_request" or "pull-request", and an automation id. In order,
// borrowed from `runs`.
std::vector<const nlohmann::json*> related_automation_runs(const nlohmann::json& runs, std::string_view repository_id,
                                                           uint64_t number);

// One row per related run; the name is the label of its automation in
// `automations` (the answer of "/v1/automations", when it was fetched), else
// "Automation {id}".
std::vector<nlohmann::json> automation_run_rows(const std::vector<const nlohmann::json*>& runs,
                                                const nlohmann::json* automations);

// The pull-request object of an answer: its "detail" object, else the
// answer itself.
const nlohmann::json& pull_request_detail(const nlohmann::json& answer);

// The body text: "detail"."body", else "body", when a string.
std::optional<std::string> pull_request_body(const nlohmann::json& answer);

// {"pullRequest": pull_request, "checks": checks}, plus, when the answer has
// a "detail" member, every other array member of the answer under its own
// key ("checks" always wins; a copied "pullRequest" replaces the object).
nlohmann::json pull_request_human_response(const nlohmann::json& answer, nlohmann::json pull_request,
                                           const std::vector<nlohmann::json>& checks);

// Prints the document (pull-request links canonicalised) with the human
// renderer, a line feed, then "## Body\n\n{body}" as Markdown; a body that
// is absent or blank shows as "_No description provided._". The first
// printing error is the result.
CliResult<> emit_pull_request_human(nlohmann::json document, std::optional<std::string> body);

}  // namespace ombrel_cli::ombrel
