/*
 * Counts the account's draft pull requests across the pages of GET /v1/pulls/mine.
 * status_total_draft_pulls counts the drafts among the first page's authored items. It then takes
 * the page count from that page's pagination, capped at kMaxDraftPages, and requests pages 2
 * onward one at a time with kStatusDraftPageKeep, adding each page's drafts. It stops after a page
 * without authored items, or returns the first error.
 */
#include "ombrel/status/status_drafts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_keep.h"
#include "ombrel/status/status_rows.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// The first of `keys` that `object` has, or null.
const json* first_present(const json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const auto it = object.find(key); it != object.end()) return &*it;
  }
  return nullptr;
}

// A missing bucket counts the same as an empty one.
bool has_authored_items(const json& page) {
  const json* items = status_bucket_items(page, "authored");
  return items && !items->empty();
}

}  // namespace

// The first request sends no page number; later ones send 2, 3 and so on.
api::ApiRequest status_pulls_request(std::optional<uint64_t> page) {
  api::ApiRequest request = api::ApiRequest::get("/v1/pulls/mine").with_query("state", "open");
  if (page) request = std::move(request).with_query("page", *page);
  return std::move(request).with_query("per_page", kStatusPullsPerPage);
}

uint64_t status_draft_pull_count(const json& page) {
  const json* items = status_bucket_items(page, "authored");
  if (!items) return 0;
  return static_cast<uint64_t>(std::count_if(items->begin(), items->end(), status_is_draft));
}

uint64_t status_draft_page_count(const json& first_page) {
  if (!first_page.is_object()) return 1;
  const auto authored = first_page.find("authored");
  if (authored == first_page.end() || !authored->is_object()) return 1;
  const auto pagination = authored->find("pagination");
  if (pagination == authored->end() || !pagination->is_object()) return 1;
  if (const json* pages = first_present(*pagination, {"totalPages", "total_pages"})) {
    if (auto n = json_u64(*pages)) return *n;
  }
  const auto total = pagination->find("total");
  const json* size = first_present(*pagination, {"perPage", "per_page"});
  if (total == pagination->end() || !size) return 1;
  const auto t = json_u64(*total);
  const auto s = json_u64(*size);
  if (!t || !s || *s == 0) return 1;
  // Rounds up: total 61 with perPage 30 gives 2 + 1 = 3 pages, and total 60 gives 2.
  return *t / *s + (*t % *s != 0);
}

CliResult<uint64_t> status_total_draft_pulls(const api::OmbrelApiClient& client, const json& first_page) {
  uint64_t count = status_draft_pull_count(first_page);
  const uint64_t pages = std::min(status_draft_page_count(first_page), kMaxDraftPages);
  // A first page with no authored items means no further requests are made.
  bool more = has_authored_items(first_page);
  for (uint64_t page = 2; more && page <= pages; ++page) {
    auto answer = client.request_json(status_pulls_request(page), &kStatusDraftPageKeep);
    // On error the running count is dropped and only the error is returned.
    if (!answer) return std::unexpected(answer.error());
    count += status_draft_pull_count(*answer);
    more = has_authored_items(*answer);
  }
  return count;
}

}  // namespace ombrel_cli::ombrel
