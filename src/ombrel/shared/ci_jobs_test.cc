/*
 * Tests the CI job list shaping: the limit query, the finished-job test, the trimming of finished
 * jobs with its "count", and jobName promotion. Most checks are case tables run with json_of.
 */
#include "ombrel/shared/ci_jobs.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Renders the query as "key=value;" pairs in order, so a test sees exactly which pairs were sent.
std::string limit_sent(const PaginationArgs& paging) {
  api::ApiRequest request = ci_paging_query(api::ApiRequest::get("/v1/ci/jobs"), paging);
  std::string text;
  for (const auto& pair : request.query) text += pair.key + "=" + pair.value + ";";
  return text;
}

PaginationArgs paging(std::optional<uint32_t> page, std::optional<uint32_t> per_page, std::optional<uint32_t> limit,
                      std::optional<std::string> cursor = std::nullopt) {
  PaginationArgs args;
  args.page = page;
  args.per_page = per_page;
  args.limit = limit;
  args.cursor = cursor;
  return args;
}

// An explicit limit of 0 is sent as 0, not replaced by the default. --page and --cursor never
// reach the query.
TEST(CiPagingQuery, SendsLimitPreferringLimitOverPerPage) {
  EXPECT_EQ(limit_sent({}), "limit=200;");
  EXPECT_EQ(limit_sent(paging({}, {}, 50)), "limit=50;");
  EXPECT_EQ(limit_sent(paging({}, 30, {})), "limit=30;");
  EXPECT_EQ(limit_sent(paging({}, 30, 0)), "limit=0;");
  EXPECT_EQ(limit_sent(paging(3, {}, {}, "c")), "limit=200;");
}

// Blank finish times fall through to status words. A finish time of 0 or false counts. A terminal
// conclusion wins over an in-progress status. A non-string state, an unknown word such as "done",
// and non-objects give false.
TEST(CiJobIsFinished, ReadsFinishTimesThenStatusWords) {
  const struct {
    const char* job;
    bool finished;
  } cases[] = {
      {R"({"finishedAt": "", "status": "running"})", false},
      {R"({"finishedAt": "  ", "status": "queued"})", false},
      {R"({"finishedAt": 0})", true},
      {R"({"finished_at": false})", true},
      {R"({"completed_at": "2024-01-01T00:00:00Z"})", true},
      {R"({"finishedAt": null, "completedAt": null})", false},
      {R"({"status": "in_progress", "conclusion": "success"})", true},
      {R"({"status": "  Cancelled "})", true},
      {R"({"state": "TIMED_OUT"})", true},
      {R"({"conclusion": "Action_Required"})", true},
      {R"({"status": "canceled"})", true},
      {R"({"status": "running", "state": 3})", false},
      {R"({"status": "done"})", false},
      {R"("success")", false},
      {R"([{"status": "success"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    EXPECT_EQ(ci_job_is_finished(json_of(c.job)), c.finished);
  }
}

// 3 running jobs interleaved with 15 finished ones, numbered in answer order.
json interleaved_jobs() {
  json jobs = json::array();
  int n = 0;
  for (int i = 0; i < 15; ++i) {
    if (i % 5 == 0) jobs.push_back({{"n", n++}, {"status", "running"}});
    jobs.push_back({{"n", n++}, {"status", "success"}});
  }
  return jobs;
}

// The first ten finished jobs are 1–5 and 7–11. Together with running jobs 0, 6 and 12, numbers 0
// through 12 are kept, 13 jobs, and 13–17 are dropped.
TEST(RetainCiJobs, KeepsRunningJobsAndTheFirstTenFinished) {
  json list = interleaved_jobs();
  retain_active_and_recent_finished_ci_jobs(list);
  ASSERT_EQ(list.size(), 13u);
  std::vector<int> kept;
  for (const json& job : list) kept.push_back(job["n"].get<int>());
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // The wrapped form rewrites "count" from 18 to the 13 kept.
  json wrapped = {{"jobs", interleaved_jobs()}, {"count", 18}};
  retain_active_and_recent_finished_ci_jobs(wrapped);
  EXPECT_EQ(wrapped["count"], 13);
  EXPECT_EQ(wrapped["jobs"].size(), 13u);

  // Without a "count" member, none is added.
  json uncounted = {{"jobs", interleaved_jobs()}};
  retain_active_and_recent_finished_ci_jobs(uncounted);
  EXPECT_FALSE(uncounted.contains("count"));
}

// All 200 jobs are queued and none is removed, yet the stale count of 250 becomes 200.
TEST(RetainCiJobs, RewritesAPresentCountEvenWhenNothingIsRemoved) {
  json list = {{"jobs", json::array()}, {"count", 250}};
  for (int i = 0; i < 200; ++i) list["jobs"].push_back({{"status", "queued"}});
  retain_active_and_recent_finished_ci_jobs(list);
  EXPECT_EQ(list["count"], 200);

  // A non-array "jobs", a number or null comes back unchanged.
  for (const char* other : {R"({"jobs": 3, "count": 9})", "5", "null"}) {
    json value = json_of(other);
    retain_active_and_recent_finished_ci_jobs(value);
    EXPECT_EQ(value, json_of(other));
  }
}

// The cases cover several rules. job_name is renamed, and a null jobName wins over it. The request
// name is used when the job has none. The first non-null request key wins. Objects without a
// non-null id key, and a non-object request, are left alone. Jobs nested in arrays are reached.
TEST(PromoteCiJobNames, GivesJobsTheirDisplayName) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"id": 1, "job_name": "lint"})", R"({"id": 1, "jobName": "lint"})"},
      {R"({"id": 1, "jobName": null, "job_name": "lint"})", R"({"id": 1, "jobName": null})"},
      {R"({"id": 1, "request": {"name": "build"}})", R"({"id": 1, "jobName": "build", "request": {"name": "build"}})"},
      {R"({"runId": "r", "request": {"jobName": null, "jobId": "j"}})",
       R"({"runId": "r", "jobName": "j", "request": {"jobName": null, "jobId": "j"}})"},
      {R"({"name": "x", "job_name": "y"})", R"({"name": "x", "job_name": "y"})"},
      {R"({"id": null, "job_name": "y"})", R"({"id": null, "job_name": "y"})"},
      {R"({"id": 1, "request": "build"})", R"({"id": 1, "request": "build"})"},
      {R"({"jobs": [{"run_id": 4, "job_name": "t"}]})", R"({"jobs": [{"run_id": 4, "jobName": "t"}]})"},
      // The request object is visited as a job of its own.
      {R"({"id": 1, "request": {"id": 2, "job_name": "inner"}})",
       R"({"id": 1, "jobName": "inner", "request": {"id": 2, "jobName": "inner"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    json value = json_of(c.before);
    promote_ci_job_names(value);
    EXPECT_EQ(value, json_of(c.after));
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel
