/*
 * Answers questions about a repository's open pull requests from one fetched list. list_open_pulls
 * fetches the first page of open records, and the finders scan that copy. They find a record by
 * its shallow head branch, the current branch's pull request by its deep head branch, and a stack
 * parent or child through either the "stack"."parentNumber" link or branch names.
 * resolve_stack_pull looks at the current branch only when no number is given.
 */
#include "ombrel/pr/pull_lookups.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/api/repo_lookup.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// "stack"."parentNumber" when it is a non-negative integer.
std::optional<uint64_t> stack_parent_number(const json& record) {
  // A record that is not an object, or has no "stack" object, has no parent link. json_u64 decides
  // which values count as a number.
  if (!record.is_object()) return std::nullopt;
  const auto stack = record.find("stack");
  if (stack == record.end() || !stack->is_object()) return std::nullopt;
  const auto parent = stack->find("parentNumber");
  if (parent == stack->end()) return std::nullopt;
  return json_u64(*parent);
}

}  // namespace

CliResult<PullList> list_open_pulls(const api::OmbrelApiClient& client, std::string_view owner,
                                    std::string_view name) {
  api::ApiRequest request = api::ApiRequest::get("/v1/pull-requests")
                                .with_query("owner", owner)
                                .with_query("repo", name)
                                .with_query("state", "open")
                                .with_query("per_page", "100");
  auto answer = client.request_json(request);
  if (!answer) return std::unexpected(answer.error());
  // first_array picks the list out of the answer; when it finds none, the command error is
  // returned.
  const json* items = first_array(*answer);
  if (!items) return std::unexpected(OmbrelCliError::command("pull request list response did not contain an array"));
  // The records are copied, so the list does not depend on the answer, which goes out of scope
  // here.
  return PullList(items->begin(), items->end());
}

std::optional<uint64_t> pull_number(const json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto it = record.find("number");
  if (it == record.end()) return std::nullopt;
  return json_u64(*it);
}

std::optional<std::string> pull_string(const json& record, KeyList keys) {
  if (!record.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    const auto it = record.find(key);
    // Keys are tried in order and non-strings are skipped. So {"headBranch": 5, "headRefName":
    // "x"} gives "x", and an empty string is returned as it is.
    if (it != record.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

const json* find_pull_by_head_branch(const PullList& pulls, std::string_view branch) {
  for (const json& record : pulls) {
    // An empty optional never equals a string, so records without a head branch never match.
    if (pull_string(record, kHeadBranchKeys) == branch) return &record;
  }
  return nullptr;
}

CliResult<json> find_current_pr(const api::OmbrelApiClient& client, std::string_view owner, std::string_view name,
                                 std::string_view branch) {
  auto pulls = list_open_pulls(client, owner, name);
  if (!pulls) return std::unexpected(pulls.error());
  for (json& record : *pulls) {
    // Unlike find_pull_by_head_branch, this uses the deep read. It moves the record out because
    // the local list is dropped on return.
    if (find_string_key(record, kHeadBranchKeys) == branch) return std::move(record);
  }
  return std::unexpected(OmbrelCliError::command(fmt::format("no open pull request found for branch {}", branch)));
}

CliResult<uint64_t> resolve_stack_pull(std::optional<uint64_t> pull, const api::OmbrelApiClient& client,
                                       std::string_view owner, std::string_view name) {
  // A given number returns at once, with no branch lookup and no request.
  if (pull) return *pull;
  auto branch = api::current_branch();
  if (!branch) return std::unexpected(branch.error());
  auto record = find_current_pr(client, owner, name, *branch);
  if (!record) return std::unexpected(record.error());
  const std::optional<uint64_t> number = find_u64_key(*record, {"number"});
  // A record without a number is an error, not zero.
  if (!number) return std::unexpected(OmbrelCliError::command("current pull request response did not include number"));
  return *number;
}

std::optional<json> find_stack_parent(const json& record, const PullList& pulls) {
  // The explicit link is tried first. If no listed record has that number, the base branch is used
  // instead.
  if (const std::optional<uint64_t> parent = stack_parent_number(record)) {
    for (const json& candidate : pulls) {
      // Comparing two optionals is false when only one holds a value, so candidates without a
      // number never match a parent.
      if (pull_number(candidate) == parent) return candidate;
    }
  }
  const std::optional<std::string> base = pull_string(record, kBaseBranchKeys);
  if (!base) return std::nullopt;
  if (const json* parent = find_pull_by_head_branch(pulls, *base)) return *parent;
  return std::nullopt;
}

std::optional<json> find_stack_child(const json& record, const PullList& pulls) {
  const std::optional<uint64_t> number = pull_number(record);
  const std::optional<std::string> head = pull_string(record, kHeadBranchKeys);
  if (!number || !head) return std::nullopt;
  // Pointers into `pulls`, which stays unchanged during this function; only the winner is copied.
  std::vector<const json*> children;
  for (const json& candidate : pulls) {
    // Skipping the record itself means a pull request based on its own head branch is not its own
    // child.
    if (pull_number(candidate) == number) continue;
    // Either test is enough. For example, #12 with head "feat" takes #14 when #14's baseBranch is
    // "feat", even without a stack link.
    if (stack_parent_number(candidate) == number || pull_string(candidate, kBaseBranchKeys) == *head) {
      children.push_back(&candidate);
    }
  }
  if (children.empty()) return std::nullopt;
  // min_element keeps the first of equals, as a stable sort would.
  static constexpr uint64_t kNoNumber = std::numeric_limits<uint64_t>::max();
  const auto lowest = std::min_element(children.begin(), children.end(), [](const json* a, const json* b) {
    // With children #15 and #14 in that order, #14 wins; two records without numbers keep their
    // list order.
    return pull_number(*a).value_or(kNoNumber) < pull_number(*b).value_or(kNoNumber);
  });
  return **lowest;
}

}  // namespace ombrel_cli::ombrel
