/*
 * Runs the `omb issue` subcommands. run_issue builds the client, resolves the repository from the
 * subcommand's repo option and builds its path prefix. It then visits the command with
 * IssueRunner, whose overload per subcommand builds the request and prints the answer through
 * run_request or emit. `view` with comments sends two requests, and `label` without an explicit
 * set first reads the issue and derives the full list through changed_issue_labels. Each failure
 * is returned at once, before any later request or printing.
 */
#include "ombrel/issue.h"

#include <set>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/api/request_input.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/list_filters.h"
#include "ombrel/shared/request_bodies.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {

using api::ApiRequest;
using api::OmbrelApiClient;
using nlohmann::json;

// Shared by both refusals in changed_issue_labels.
constexpr const char* kLabelsMissing = "issue response did not include labels";

// An empty vector gives [] rather than null, so create and label always send an explicit array.
json string_array(const std::vector<std::string>& texts) {
  json array = json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// E.g. repo "/v1/repositories/o/n" and number 12 give "/v1/repositories/o/n/issues/12".
std::string issue_path(const std::string& repo, uint64_t number) {
  return fmt::format("{}/issues/{}", repo, number);
}

// Every subcommand's work after the client is built and the repository
// resolved; one overload per subcommand.
class IssueRunner {
 public:
  // `repo_` is the repository's path prefix, "/v1/repositories/{owner}/{name}".
  IssueRunner(const OmbrelApiClient& client, api::RepoParts parts, std::string repo)
      : client_(client), parts_(std::move(parts)), repo_(std::move(repo)) {}

  // Uses owner and name as query parameters instead of repo_. An empty state becomes "open". The
  // label filter runs locally on the one answer received, so it only narrows the page that was
  // fetched.
  CliResult<> operator()(const IssueList& c) const {
    // The list endpoint names the repository in its query.
    ApiRequest request = ApiRequest::get("/v1/issues")
                             .with_query("owner", parts_.owner)
                             .with_query("repo", parts_.name)
                             .with_query("state", c.state.empty() ? std::string("open") : c.state);
    request = paging_query(std::move(request), c.pagination);
    auto answer = client_.request_json(request);
    if (!answer) return std::unexpected(answer.error());
    if (c.labels.empty()) return emit(std::move(*answer), c.json);
    return emit(filter_by_labels(std::move(*answer), c.labels), c.json);
  }

  // Without comments the detail is printed as received. With comments, detail is fetched first,
  // then comments; either failure stops before anything is printed.
  CliResult<> operator()(const IssueView& c) const {
    const std::string path = issue_path(repo_, c.number);
    if (!c.comments) return run_request(client_, ApiRequest::get(path), c.json);
    auto detail = client_.request_json(ApiRequest::get(path));
    if (!detail) return std::unexpected(detail.error());
    auto comments = client_.request_json(ApiRequest::get(path + "/comments"));
    if (!comments) return std::unexpected(comments.error());
    // The combined answer is {"comments": …, "detail": …}.
    json both(json::value_t::object);
    both["comments"] = std::move(*comments);
    both["detail"] = std::move(*detail);
    return emit(std::move(both), c.json);
  }

  CliResult<> operator()(const IssueCreate& c) const {
    // The body is optional: with no text given, "body" is sent as JSON null rather than left out.
    auto text = optional_body(c.body, c.body_file);
    if (!text) return std::unexpected(text.error());
    json body(json::value_t::object);
    body["title"] = c.title;
    body["body"] = *text ? json(**text) : json();
    body["labels"] = string_array(c.labels);
    body["assignees"] = string_array(c.assignees);
    return run_request(client_, ApiRequest::post(repo_ + "/issues", std::move(body)), c.json);
  }

  CliResult<> operator()(const IssueEdit& c) const {
    // edit_resource_body decides which fields the PATCH carries; its refusal is returned before
    // any request.
    auto change = edit_resource_body(c.title, c.body, c.body_file, c.state, c.assignees, c.clear_assignees);
    if (!change) return std::unexpected(change.error());
    return run_request(client_, ApiRequest::make(ApiMethod::Patch, issue_path(repo_, c.number), std::move(*change)),
                       c.json);
  }

  CliResult<> operator()(const IssueComment& c) const {
    // Unlike create, a comment requires body text; read_body_text's failure is returned unchanged.
    auto text = api::read_body_text(c.body, c.body_file);
    if (!text) return std::unexpected(text.error());
    json body(json::value_t::object);
    body["body"] = std::move(*text);
    return run_request(client_, ApiRequest::post(issue_path(repo_, c.number) + "/comments", std::move(body)),
                       c.json);
  }

  CliResult<> operator()(const IssueComments& c) const {
    ApiRequest request = paging_query(ApiRequest::get(issue_path(repo_, c.number) + "/comments"), c.pagination);
    return run_request(client_, std::move(request), c.json);
  }

  // The comment is addressed by its id under the repository, not under an issue number.
  CliResult<> operator()(const IssueDeleteComment& c) const {
    return run_request(client_,
                       ApiRequest::make(ApiMethod::Delete, fmt::format("{}/issues/comments/{}", repo_, c.comment_id)),
                       c.json);
  }

  // "remove" is always sent; "commentId" is added only when a comment id was given.
  CliResult<> operator()(const IssueReaction& c) const {
    json body(json::value_t::object);
    body["content"] = c.content;
    body["remove"] = c.remove;
    if (c.comment_id) body["commentId"] = *c.comment_id;
    return run_request(client_, ApiRequest::post(issue_path(repo_, c.number) + "/reactions", std::move(body)),
                       c.json);
  }

  // An explicit set is sent as given, without a read. Otherwise the current labels are fetched and
  // add/remove applied, so the PUT always carries a complete list. An empty set cannot be told
  // apart from no set.
  CliResult<> operator()(const IssueLabel& c) const {
    const std::string path = issue_path(repo_, c.number);
    std::vector<std::string> labels = c.set;
    if (labels.empty()) {
      auto issue = client_.request_json(ApiRequest::get(path));
      if (!issue) return std::unexpected(issue.error());
      auto changed = changed_issue_labels(*issue, c.add, c.remove);
      if (!changed) return std::unexpected(changed.error());
      labels = std::move(*changed);
    }
    json body(json::value_t::object);
    body["labels"] = string_array(labels);
    return run_request(client_, ApiRequest::make(ApiMethod::Put, path + "/labels", std::move(body)), c.json);
  }

  CliResult<> operator()(const IssueClose& c) const {
    // --reason is a compatibility hint: the platform records only the state.
    return run_request(client_, ApiRequest::make(ApiMethod::Patch, issue_path(repo_, c.number), json{{"state", "closed"}}),
                       c.json);
  }

  CliResult<> operator()(const IssueReopen& c) const {
    return run_request(client_, ApiRequest::make(ApiMethod::Patch, issue_path(repo_, c.number), json{{"state", "open"}}),
                       c.json);
  }

  CliResult<> operator()(const IssueTimeline& c) const {
    return run_request(client_, ApiRequest::get(issue_path(repo_, c.number) + "/timeline"), c.json);
  }

 private:
  // Held by reference: the runner is a temporary inside run_issue's visit, so it never outlives
  // the client built there.
  const OmbrelApiClient& client_;
  api::RepoParts parts_;
  std::string repo_;
};

}  // namespace

// The std::set removes duplicates and orders by bytes. Adds are applied before removes, so a label
// both added and removed ends up absent: ["x"] with add y and remove y gives ["x"].
CliResult<std::vector<std::string>> changed_issue_labels(const json& issue, const std::vector<std::string>& add,
                                                         const std::vector<std::string>& remove) {
  LabelScan scan = scan_label_names(issue);
  // A missing array, or one with any element that is not a name, is refused rather than treated as
  // no labels, so the PUT cannot clear labels by mistake.
  if (!scan.found_label_array || scan.skipped_elements) {
    return std::unexpected(OmbrelCliError::command(kLabelsMissing));
  }
  std::set<std::string> labels(std::make_move_iterator(scan.names.begin()),
                               std::make_move_iterator(scan.names.end()));
  for (const std::string& label : add) labels.insert(label);
  for (const std::string& label : remove) labels.erase(label);
  return std::vector<std::string>(labels.begin(), labels.end());
}

CliResult<> run_issue(const IssueCommand& command) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  // Every IssueCommand alternative must have a `repo` member for this lambda to compile; the
  // reference points into `command`, which outlives the call.
  const auto& repo_option = std::visit([](const auto& c) -> const std::optional<std::string>& { return c.repo; },
                                       command);
  auto parts = api::resolve_repo(repo_option);
  if (!parts) return std::unexpected(parts.error());
  // repo_path can itself refuse the resolved owner or name, so that check also precedes any
  // request.
  auto repo = api::repo_path(parts->owner, parts->name);
  if (!repo) return std::unexpected(repo.error());
  return std::visit(IssueRunner(*client, std::move(*parts), std::move(*repo)), command);
}

}  // namespace ombrel_cli::ombrel
