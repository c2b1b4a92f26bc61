/*
 * Checks each row builder in status_rows.h against literal snapshots parsed by json_of. Results
 * are compared as whole JSON arrays, so row order and every member of every row count. There is
 * one test per function: pull rows, merged issue rows, work-item keys, bucket totals and count
 * values, the active-row test and the newest-first sort. Table-driven tests wrap each case in
 * SCOPED_TRACE so that a failing case prints its input.
 */
#include "ombrel/status/status_rows.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Wraps a row vector as one JSON array, so that EXPECT_EQ can compare it with a single json_of
// literal and print a mismatch as JSON.
json rows_json(const std::vector<json>& rows) { return json(rows); }

// Item 3's "updatedAt" is one second after item 1's, so it leads. Items 2 and 4 and the string
// item have no text "updatedAt", and follow in input order: null does not count and "updated_at"
// is never read. Item 1 gets the trimmed " MERGED " because its blank "state" is skipped. Items 3
// and 4 are open because a present "isDraft", false or "yes", settles the draft test before
// "draft" is read. Even the non-object "text" item yields a row of nulls with the fallback
// repository.
TEST(StatusPullRows, BuildsOneRowPerItemNewestFirst) {
  const json pulls = json_of(R"({"authored": {"items": [
      {"number": 1, "title": "old", "updatedAt": "2024-01-01T09:59:59Z", "state": "  ", "status": " MERGED ",
       "repository": {"owner": "acme", "name": "widgets"}},
      {"number": 2, "title": "no time", "isDraft": true, "repository": {"fullName": "acme/full"}},
      {"number": 3, "title": "new", "updatedAt": "2024-01-01T10:00:00Z", "isDraft": false, "draft": true,
       "owner": "o", "repo": "r"},
      {"number": 4, "updatedAt": null, "updated_at": "2099-01-01T00:00:00Z", "isDraft": "yes", "draft": true},
      "text"]},
      "reviewRequested": [{"number": 9, "draft": true, "updated_at": "2024-02-01T00:00:00Z"}]})");
  EXPECT_EQ(rows_json(status_pull_rows(pulls, "authored", std::nullopt)), json_of(R"([
      {"number": 3, "repository": "o/r", "status": "open", "title": "new", "updatedAt": "2024-01-01T10:00:00Z"},
      {"number": 1, "repository": "acme/widgets", "status": "MERGED", "title": "old",
       "updatedAt": "2024-01-01T09:59:59Z"},
      {"number": 2, "repository": "acme/full", "status": "draft", "title": "no time", "updatedAt": null},
      {"number": 4, "repository": "Unknown repository", "status": "open", "title": null, "updatedAt": null},
      {"number": null, "repository": "Unknown repository", "status": "open", "title": null, "updatedAt": null}])"));
  // A bare array is a bucket; the override wins over a draft.
  EXPECT_EQ(rows_json(status_pull_rows(pulls, "reviewRequested", "requested")), json_of(R"([
      {"number": 9, "repository": "Unknown repository", "status": "requested", "title": null,
       "updatedAt": "2024-02-01T00:00:00Z"}])"));
  // A bucket object without "items", and a failed source, give no rows.
  EXPECT_TRUE(status_pull_rows(json_of(R"({"authored": {"pagination": {"total": 3}}})"), "authored", std::nullopt).empty());
  EXPECT_TRUE(status_pull_rows(json_of(R"({"error": "down"})"), "authored", std::nullopt).empty());
}

// Issue 42 is an integer in "assigned" and the string "42" in "mentioned". Both give the same key,
// so they merge into one row: its title and "status" come from "assigned", the bucket met first,
// and its role joins both labels. "x" and "y" have no number or id, so both key to "#unknown" in
// the same repository and merge too. That leaves six items. The merged x/y row has no time, so it
// sorts last and the cut to five drops it.
TEST(StatusIssueRows, MergesBucketsByWorkItemKeyAndKeepsFiveNewest) {
  const json issues = json_of(R"({
      "mentioned": [{"number": "42", "title": "mentioned copy", "repository": {"fullName": "a/b"},
                     "updatedAt": "2024-01-05"}],
      "assigned": {"items": [{"number": 42, "title": "assigned copy", "repository": {"fullName": "a/b"},
                              "updatedAt": "2024-01-05", "status": "open"}]},
      "involved": [{"title": "x", "repository": {"fullName": "a/b"}},
                   {"title": "y", "repository": {"fullName": "a/b"}},
                   {"id": 7, "repository": {"fullName": "a/b"}, "updatedAt": "2024-01-01"},
                   {"number": 1, "updatedAt": "2024-01-02"}, {"number": 2, "updatedAt": "2024-01-03"},
                   {"number": 3, "updatedAt": "2024-01-04"}]})");
  // The id-7 item keys by its id but still shows "number": null, because the row copies "number"
  // itself.
  EXPECT_EQ(rows_json(status_issue_rows(issues)), json_of(R"([
      {"number": 42, "repository": "a/b", "role": "Assigned, Mentioned", "state": "open",
       "title": "assigned copy", "updatedAt": "2024-01-05"},
      {"number": 3, "repository": "Unknown repository", "role": "Involved", "state": null, "title": null,
       "updatedAt": "2024-01-04"},
      {"number": 2, "repository": "Unknown repository", "role": "Involved", "state": null, "title": null,
       "updatedAt": "2024-01-03"},
      {"number": 1, "repository": "Unknown repository", "role": "Involved", "state": null, "title": null,
       "updatedAt": "2024-01-02"},
      {"number": null, "repository": "a/b", "role": "Involved", "state": null, "title": null,
       "updatedAt": "2024-01-01"}])"));
}

// A string "repository" member is still the place searched, so it yields the fallback name.
// "owner" without a name also falls back, "ownerLogin" with "repo" gives owner/name, and a name
// alone stands by itself. A fractional number keeps its text "1.5", and a blank number with a null
// id gives "unknown".
TEST(StatusWorkItemKey, NamesTheItemByRepositoryAndNumber) {
  const struct {
    const char* item;
    const char* key;
  } cases[] = {
      {R"({"number": 42, "repository": {"owner": "acme", "name": "w"}})", "issue:acme/w#42"},
      {R"({"number": "42", "repository": {"owner": "acme", "name": "w"}})", "issue:acme/w#42"},
      {R"({"id": 7, "full_name": "x/y"})", "issue:x/y#7"},
      {R"({"number": " ", "id": null})", "issue:Unknown repository#unknown"},
      {R"({"repository": "acme/w", "number": 1})", "issue:Unknown repository#1"},
      {R"({"owner": "acme", "number": 1})", "issue:Unknown repository#1"},
      {R"({"ownerLogin": "acme", "repo": "w", "number": 1.5})", "issue:acme/w#1.5"},
      {R"({"name": "w", "number": 1})", "issue:w#1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(status_work_item_key("issue", json_of(c.item)), c.key);
  }
}

// A total of 0 is kept even with three items listed. A string, negative or fractional total falls
// back to the item count. A present null "total" blocks "totalCount" (1, not 7), while an absent
// one lets "totalCount" win. A non-object pagination is ignored, a bare array counts its elements
// and a string bucket counts zero.
TEST(StatusBucketTotal, PrefersAWholeTotalAndOtherwiseCountsItems) {
  const struct {
    const char* bucket;
    uint64_t total;
  } cases[] = {
      {R"({"pagination": {"total": 0}, "items": [1, 2, 3]})", 0},
      {R"({"pagination": {"total": "9"}, "items": [1, 2, 3]})", 3},
      {R"({"pagination": {"total": null, "totalCount": 7}, "items": [1]})", 1},
      {R"({"pagination": {"total": -1}, "items": [1]})", 1},
      {R"({"pagination": {"total": 2.5}, "items": [1]})", 1},
      {R"({"pagination": {"totalCount": 7}, "items": [1]})", 7},
      {R"({"pagination": [], "items": [1, 2]})", 2},
      {R"([1, 2])", 2},
      {R"("x")", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const json source = {{"mentioned", json_of(c.bucket)}};
    EXPECT_EQ(status_bucket_total(source, "mentioned"), c.total);
    EXPECT_EQ(status_bucket_count_value(source, "mentioned"), json(c.total));
  }
  // Only an error object gives "Unavailable". In the next case an "error" member that is a number
  // does not mark the source as failed, so its bucket is still counted.
  EXPECT_EQ(status_bucket_count_value(json_of(R"({"error": "x", "mentioned": [1]})"), "mentioned"), "Unavailable");
  EXPECT_EQ(status_bucket_count_value(json_of(R"({"error": 5, "mentioned": [1]})"), "mentioned"), 1);
}

// "status" is read first. A "done" status hides a running "state", but a non-string status of 3 is
// passed over, so "state" decides. Case and surrounding blanks are ignored, while the spaced "in
// progress" is not a status word.
TEST(StatusRowIsActive, ReadsStatusBeforeState) {
  const struct {
    const char* row;
    bool active;
  } cases[] = {
      {R"({"status": "IN_PROGRESS"})", true}, {R"({"status": "Queued"})", true},
      {R"({"state": "  waiting "})", true},   {R"({"status": "in progress"})", false},
      {R"({"status": "done"})", false},       {R"({})", false},
      {R"({"status": "done", "state": "running"})", false},
      {R"({"status": 3, "state": "running"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(status_row_is_active(json_of(c.row)), c.active);
  }
}

// Row 3's numeric "updatedAt" is passed over for its "createdAt", which is the newest. Rows 2 and
// 4 have equal keys taken from different members and keep their input order. A blank " " counts as
// no key. The non-object string row follows the keyless rows in input order.
TEST(StatusSortRecent, OrdersByTheFirstTextTimeDescendingAndKeepsTies) {
  std::vector<json> rows = {
      json_of(R"({"n": 1})"),
      json_of(R"({"n": 2, "updatedAt": "2024-01-01T09:59:59Z"})"),
      json_of(R"({"n": 3, "updatedAt": 5, "createdAt": "2024-01-01T10:00:00Z"})"),
      json_of(R"({"n": 4, "startedAt": "2024-01-01T09:59:59Z"})"),
      json_of(R"({"n": 5, "updatedAt": " "})"),
      json_of(R"("not a row")"),
  };
  status_sort_recent(rows);
  EXPECT_EQ(rows_json(rows), json_of(R"([
      {"n": 3, "updatedAt": 5, "createdAt": "2024-01-01T10:00:00Z"},
      {"n": 2, "updatedAt": "2024-01-01T09:59:59Z"},
      {"n": 4, "startedAt": "2024-01-01T09:59:59Z"},
      {"n": 1}, {"n": 5, "updatedAt": " "}, "not a row"])"));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
