/*
 * Turns pull-request and issue answers into dashboard rows and counts. Bucket items come from
 * status_bucket_items and become rows of copied members plus a repository name and a state.
 * status_sort_recent orders the rows newest first. Issues found in several buckets are merged by
 * status_work_item_key before sorting and truncation. Totals prefer a bucket's pagination and fall
 * back to counting its items.
 */
#include "ombrel/status/status_rows.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/ci_jobs.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_members.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

constexpr std::string_view kUpdatedKeys[] = {"updatedAt", "updated_at"};
constexpr std::string_view kActiveWords[] = {"queued", "running", "pending", "waiting", "in-progress"};

struct IssueBucket {
  std::string_view key;
  std::string_view label;
};
// The order matters. When one issue lies in several buckets, try_emplace keeps the item from the
// first bucket listed here.
constexpr IssueBucket kIssueBuckets[] = {
    {"assigned", "Assigned"}, {"mentioned", "Mentioned"}, {"authored", "Authored"}, {"involved", "Involved"}};

// An override wins, then a draft flag, then the first text of state or status, and "open" when
// neither gives one.
std::string pull_state(const json& item, std::optional<std::string_view> state_override) {
  if (state_override) return std::string(*state_override);
  if (status_is_draft(item)) return "draft";
  return direct_string(item, {"state", "status"}).value_or("open");
}

json pull_row(const json& item, std::optional<std::string_view> state_override) {
  return json{
      {"number", copied_member(item, {"number"})},
      {"repository", status_repository_name(item)},
      {"status", pull_state(item, state_override)},
      {"title", copied_member(item, {"title"})},
      {"updatedAt", copied_member(item, kUpdatedKeys)},
  };
}

}  // namespace

// An object bucket must hold an "items" array, and a bare array is the items itself. Any other
// shape, or a missing bucket, gives null rather than an empty list.
const json* status_bucket_items(const json& source, std::string_view bucket) {
  if (!source.is_object()) return nullptr;
  const auto it = source.find(bucket);
  if (it == source.end()) return nullptr;
  if (it->is_object()) {
    const auto items = it->find("items");
    return items != it->end() && items->is_array() ? &*items : nullptr;
  }
  return it->is_array() ? &*it : nullptr;
}

bool status_is_draft(const json& item) {
  if (!item.is_object()) return false;
  for (std::string_view key : {"isDraft", "draft"}) {
    // The first present key decides, so {"isDraft": false, "draft": true} and {"isDraft": "yes"}
    // are both not drafts.
    if (const auto it = item.find(key); it != item.end()) return it->is_boolean() && it->get<bool>();
  }
  return false;
}

std::vector<json> status_pull_rows(const json& source, std::string_view bucket,
                                   std::optional<std::string_view> state_override) {
  std::vector<json> rows;
  if (const json* items = status_bucket_items(source, bucket)) {
    for (const json& item : *items) rows.push_back(pull_row(item, state_override));
  }
  status_sort_recent(rows);
  return rows;
}

std::vector<json> status_issue_rows(const json& issues) {
  // Each key maps to the first item seen and to the labels of every bucket holding it. The set
  // sorts the labels, so an issue both authored and assigned gets the role "Assigned, Authored".
  std::map<std::string, std::pair<const json*, std::set<std::string_view>>> by_key;
  for (const IssueBucket& bucket : kIssueBuckets) {
    const json* items = status_bucket_items(issues, bucket.key);
    if (!items) continue;
    for (const json& item : *items) {
      auto& entry = by_key.try_emplace(status_work_item_key("issue", item), &item, std::set<std::string_view>{})
                        .first->second;
      entry.second.insert(bucket.label);
    }
  }
  std::vector<json> rows;
  for (const auto& [key, entry] : by_key) {
    const json& item = *entry.first;
    rows.push_back(json{
        {"number", copied_member(item, {"number"})},
        {"repository", status_repository_name(item)},
        {"role", fmt::format("{}", fmt::join(entry.second, ", "))},
        {"state", copied_member(item, {"state", "status"})},
        {"title", copied_member(item, {"title"})},
        {"updatedAt", copied_member(item, kUpdatedKeys)},
    });
  }
  status_sort_recent(rows);
  if (rows.size() > kStatusIssueRows) rows.resize(kStatusIssueRows);
  return rows;
}

std::string status_work_item_key(std::string_view kind, const json& item) {
  // Gives keys like "issue:acme/w#7". When neither number nor id yields a scalar, "unknown" takes
  // the number's place, so such items of one repository share a key.
  return fmt::format("{}:{}#{}", kind, status_repository_name(item),
                     direct_scalar(item, {"number", "id"}).value_or("unknown"));
}

uint64_t status_bucket_total(const json& source, std::string_view bucket) {
  if (source.is_object()) {
    const auto it = source.find(bucket);
    if (it != source.end() && it->is_object()) {
      const auto pagination = it->find("pagination");
      if (pagination != it->end() && pagination->is_object()) {
        // A present "total" is used even when it is no count: {"total": "many", "totalCount": 9}
        // skips totalCount and falls back to the number of items.
        auto total = pagination->find("total");
        if (total == pagination->end()) total = pagination->find("totalCount");
        if (total != pagination->end()) {
          if (auto count = json_u64(*total)) return *count;
        }
      }
    }
  }
  const json* items = status_bucket_items(source, bucket);
  return items ? items->size() : 0;
}

json status_bucket_count_value(const json& source, std::string_view bucket) {
  // A failed source yields the text "Unavailable" instead of a number, so the type of the JSON
  // value depends on the case.
  if (is_error_object(source)) return "Unavailable";
  return status_bucket_total(source, bucket);
}

std::string status_repository_name(const json& row) {
  const json* repository = &row;
  if (row.is_object()) {
    // A present "repository" member is read whatever its type. Otherwise the item itself holds the
    // names.
    if (const auto it = row.find("repository"); it != row.end()) repository = &*it;
  }
  if (auto full = direct_string(*repository, {"fullName", "full_name"})) return std::move(*full);
  auto owner = direct_string(*repository, {"owner", "ownerLogin"});
  auto name = direct_string(*repository, {"name", "repo"});
  if (!name) return "Unknown repository";
  if (!owner) return std::move(*name);
  return fmt::format("{}/{}", *owner, *name);
}

bool status_row_is_active(const json& row) {
  const auto text = direct_string(row, {"status", "state"});
  if (!text) return false;
  const std::string word = ci_status_word(*text);
  return std::find(std::begin(kActiveWords), std::end(kActiveWords), word) != std::end(kActiveWords);
}

void status_sort_recent(std::vector<json>& rows) {
  if (rows.size() < 2) return;
  std::vector<std::pair<std::optional<std::string>, json>> keyed;
  keyed.reserve(rows.size());
  for (json& row : rows) {
    // Each row is keyed by its first text of updatedAt, createdAt or startedAt and moved into the
    // pairs, then moved back in sorted order below.
    keyed.emplace_back(direct_string(row, {"updatedAt", "createdAt", "startedAt"}), std::move(row));
  }
  // Keys compare as text in descending order, so "2024-01-05" comes before "2024-01-02". Rows
  // without any time go last, and the stable sort keeps input order among equal keys.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (!a.first) return false;
    if (!b.first) return true;
    return *a.first > *b.first;
  });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

}  // namespace ombrel_cli::ombrel
