/*
 * Checks the draft helpers against hand-written pages: which authored items count as drafts, how
 * many draft pages a first page announces, and the query that a pull-request page request carries.
 */
#include "ombrel/status/status_drafts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Only items of the authored bucket count, whether it is an object with an "items" array or a bare
// array. The first of isDraft and draft that an item has decides, so a false or non-boolean
// isDraft hides a true draft, and the first case yields 2.
TEST(StatusDraftPullCount, CountsAuthoredDrafts) {
  const struct {
    const char* page;
    uint64_t drafts;
  } cases[] = {
      {R"({"authored": {"items": [{"isDraft": true}, {"draft": true}, {"isDraft": false, "draft": true},
                                  {"isDraft": "yes", "draft": true}, "draft", {"draft": "true"}]}})", 2},
      {R"({"authored": [{"isDraft": true}, {"isDraft": true}]})", 2},
      {R"({"authored": {"items": {"isDraft": true}}})", 0},
      {R"({"reviewRequested": [{"isDraft": true}]})", 0},
      {R"([{"isDraft": true}])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(status_draft_pull_count(json_of(c.page)), c.drafts);
  }
}

// totalPages is used when it is a whole number, and total_pages when totalPages is absent.
// Otherwise the total is divided by perPage, or by per_page when perPage is absent, and rounded
// up: 61 over 30 gives 3. A missing, null, zero or negative part gives 1, and the largest 64-bit
// total over 2 gives 9223372036854775808 without wrapping.
TEST(StatusDraftPageCount, ReadsTheFirstPagesPagination) {
  const struct {
    const char* pagination;
    uint64_t pages;
  } cases[] = {
      {R"({"totalPages": 3, "total_pages": 9})", 3},
      {R"({"total_pages": 9})", 9},
      {R"({"totalPages": 0})", 0},
      // A present totalPages that is no whole number goes to the total.
      {R"({"totalPages": "3", "total_pages": 9, "total": 61, "per_page": 30})", 3},
      {R"({"totalPages": 2.0, "total": 10, "perPage": 30})", 1},
      {R"({"total": 61, "per_page": 30})", 3},
      {R"({"total": 60, "perPage": 30, "per_page": 1})", 2},
      {R"({"total": 60, "perPage": null, "per_page": 1})", 1},
      {R"({"total": 61})", 1},
      {R"({"total": 61, "perPage": 0})", 1},
      {R"({"total": -61, "perPage": 30})", 1},
      {R"({"total": 18446744073709551615, "perPage": 2})", 9223372036854775808ull},
      {R"([])", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pagination);
    EXPECT_EQ(status_draft_page_count(json{{"authored", {{"items", json::array()}, {"pagination", json_of(c.pagination)}}}}),
              c.pages);
  }
  // Pagination beside the bucket rather than inside it is not read, and a page that is no object
  // counts as one page.
  EXPECT_EQ(status_draft_page_count(json_of(R"({"authored": [], "pagination": {"totalPages": 4}})")), 1u);
  EXPECT_EQ(status_draft_page_count(json_of(R"("x")")), 1u);
}

// The page parameter appears only when one is given, and it sits between state and per_page.
TEST(StatusPullsRequest, PutsThePageBetweenStateAndPageSize) {
  EXPECT_EQ(status_pulls_request().query,
            (std::vector<api::QueryParam>{{"state", "open"}, {"per_page", "30"}}));
  EXPECT_EQ(status_pulls_request(2).query,
            (std::vector<api::QueryParam>{{"state", "open"}, {"page", "2"}, {"per_page", "30"}}));
  EXPECT_EQ(status_pulls_request(2).path, "/v1/pulls/mine");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
