// The dashboard's pull-request and issue rows, the bucket counters, the key
// that names one work item across buckets, the test of a running row and
// the newest-first order every dashboard list shares.
//
// A source is the snapshot's "pulls" or "issues": an object of buckets
// ("authored", "reviewRequested", "assigned", "mentioned", "involved"), or
// an error object for a failed request, which has no buckets. A bucket's
// items are its "items" array when it is an object holding one, else the
// bucket itself when it is an array, else none.
//
//   pull row:  {"number", "repository", "status", "title", "updatedAt"}
//   issue row: {"number", "repository", "role", "state", "title", "updatedAt"}
//
// Nothing here fails: missing or mistyped members give null or a fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// The most rows the merged issue list keeps.
inline constexpr size_t kStatusIssueRows = 5;

// The items of `bucket` of `source` (borrowed from it), or null.
const nlohmann::json* status_bucket_items(const nlohmann::json& source, std::string_view bucket);

// A pull request counts as a draft when its "isDraft" is true, or when it
// has no "isDraft" and its "draft" is true; any other "isDraft" settles it.
bool status_is_draft(const nlohmann::json& item);

// One pull row per item of the bucket, newest first. The row's "status" is
// `state_override` when given; else "draft" for a draft; else the text of
// "state", "status"; else "open".
std::vector<nlohmann::json> status_pull_rows(const nlohmann::json& source, std::string_view bucket,
                                             std::optional<std::string_view> state_override);

// The issue buckets "assigned", "mentioned", "authored", "involved" merged
// by work-item key: one row per issue, its members from the bucket met
// first, "role" the labels of its buckets in byte order joined by ", "
// ("Assigned, Mentioned"); newest first, at most kStatusIssueRows.
std::vector<nlohmann::json> status_issue_rows(const nlohmann::json& issues);

// "{kind}:{repository}#{number}" with the scalar text of "number", else of
// "id", else "unknown": "issue:acme/widgets#42".
std::string status_work_item_key(std::string_view kind, const nlohmann::json& item);

// The bucket's "pagination" "total" (or "totalCount" when "total" is
// absent) when that is a non-negative integer; else its item count. A
// present "total" of another kind does not fall back to "totalCount".
uint64_t status_bucket_total(const nlohmann::json& source, std::string_view bucket);

// "Unavailable" for an error object, else status_bucket_total as a number.
nlohmann::json status_bucket_count_value(const nlohmann::json& source, std::string_view bucket);

// The repository of a row or item (of its "repository" member when it has
// one, whatever its type): "fullName", "full_name"; else "{owner}/{name}"
// from "owner", "ownerLogin" and "name", "repo"; else the name alone; else
// "Unknown repository".
std::string status_repository_name(const nlohmann::json& row);

// True when the text of "status", else "state", read as a CI status word,
// is queued, running, pending, waiting or in-progress.
bool status_row_is_active(const nlohmann::json& row);

// Newest first by the text of "updatedAt", else "createdAt", else
// "startedAt", compared as bytes; rows without one follow in their order;
// equal keys keep their order.
void status_sort_recent(std::vector<nlohmann::json>& rows);

}  // namespace ombrel_cli::ombrel
