// The count of the account's draft pull requests over every page of
// GET /v1/pulls/mine: the first page comes with the dashboard's other
// sources, the later ones one after another.
//
// A page's authored pull requests are the items of its "authored" bucket
// (status_bucket_items); how many pages there are is read from the first
// page's "authored"."pagination".
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// The page size of every /v1/pulls/mine request.
inline constexpr uint32_t kStatusPullsPerPage = 30;
// The most pages read, the first included, whatever the first page claims.
inline constexpr uint64_t kMaxDraftPages = 1000;

// GET /v1/pulls/mine with state=open, page (when given) and per_page=30.
api::ApiRequest status_pulls_request(std::optional<uint64_t> page = std::nullopt);

// How many authored items of `page` are drafts (status_is_draft).
uint64_t status_draft_pull_count(const nlohmann::json& page);

// The number of pages the first page reports, from its pagination P:
// P's totalPages (or total_pages when totalPages is absent) when it is a
// non-negative integer; else ceil(total / perPage) (or per_page when
// perPage is absent) for a non-negative total and a page size above 0;
// else 1. Without a pagination object, 1.
uint64_t status_draft_page_count(const nlohmann::json& first_page);

// The drafts of the first page plus those of pages 2 to N, fetched strictly
// one after another, at most kMaxDraftPages pages in all; paging stops
// after a page without authored items. The first failed page's error ends
// it (the count so far is dropped).
CliResult<uint64_t> status_total_draft_pulls(const api::OmbrelApiClient& client, const nlohmann::json& first_page);

}  // namespace ombrel_cli::ombrel
