// Finding pull requests in the list of a repository's open pull requests:
// the one of a head branch, the one a stack command acts on, and a pull
// request's stack parent and child. Nothing is stored locally: every
// question is asked of one list, fetched fresh (its first page, at most 100).
//
// A record is one element of that list, a JSON object. Two ways of reading
// its branch names:
//   shallow (pull_string): the first listed key whose top-level member is a
//     string, exactly as stored (the empty string included);
//   deep (find_string_key): the first non-blank string under the keys,
//     anywhere in the record; used only by find_current_pr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "ombrel/api/client.h"
#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {

inline constexpr std::string_view kHeadBranchKeys[] = {"headBranch", "headRefName", "head_ref_name"};
inline constexpr std::string_view kBaseBranchKeys[] = {"baseBranch", "baseRefName", "base_ref_name"};

using PullList = std::vector<nlohmann::json>;

// GET "/v1/pull-requests" with owner, repo, state=open and per_page=100;
// copies of the listed records. CommandError "pull request list response did
// not contain an array" when the answer holds no list; the request's own
// error unchanged.
CliResult<PullList> list_open_pulls(const api::OmbrelApiClient& client, std::string_view owner,
                                    std::string_view name);

// The top-level "number" of a record when it is a non-negative integer.
std::optional<uint64_t> pull_number(const nlohmann::json& record);

// The shallow read of `keys` (see above); none for a record that is not an
// object.
std::optional<std::string> pull_string(const nlohmann::json& record, KeyList keys);

// The first record whose shallow head branch is `branch`, byte for byte.
const nlohmann::json* find_pull_by_head_branch(const PullList& pulls, std::string_view branch);

// A copy of the first open pull request whose deep head branch is `branch`.
// CommandError "no open pull request found for branch {branch}", or the
// errors of list_open_pulls.
CliResult<nlohmann::json> find_current_pr(const api::OmbrelApiClient& client, std::string_view owner,
                                          std::string_view name, std::string_view branch);

// `pull` when given (nothing is run or sent); else the number of the current
// branch's open pull request. CommandError "current pull request response
// did not include number", or the errors of current_branch and
// find_current_pr.
CliResult<uint64_t> resolve_stack_pull(std::optional<uint64_t> pull, const api::OmbrelApiClient& client,
                                       std::string_view owner, std::string_view name);

// The record's stack parent: the listed pull request its
// "stack"."parentNumber" names; when there is no such link, or it names a
// pull request not in the list, the first record whose head branch is this
// record's base branch. A copy, or none.
std::optional<nlohmann::json> find_stack_parent(const nlohmann::json& record, const PullList& pulls);

// The record's stack child: among the other records, those whose
// "stack"."parentNumber" is this record's number or, failing that, whose
// base branch is this record's head branch; the lowest-numbered wins
// (records without a number last, in list order). A copy, or none.
std::optional<nlohmann::json> find_stack_child(const nlohmann::json& record, const PullList& pulls);

}  // namespace ombrel_cli::ombrel
