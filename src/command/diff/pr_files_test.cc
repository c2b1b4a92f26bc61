/*
 * Checks that patches rebuild into the right side texts and hunk anchors, and that bundle records
 * become FileDiffs with the expected status and binary flag. It also checks that malformed bundles
 * give the same error texts as ombrel::platform_review_bundle_to_unified_diff. Last, it checks
 * that load_pr_file_diffs fetches from a local HTTP server named through environment variables.
 */
#include "command/diff/pr_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scoped_env_for_test.h"
#include "command/diff/side_by_side.h"
#include "ombrel/pr/review_bundle.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// Wraps a files array in the {"compare": {"files": ...}} shape the bundle readers expect.
json bundle_of(json files) { return json{{"compare", json{{"files", std::move(files)}}}}; }

TEST(RebuildPatchSides, TakesEachLineToItsSide) {
  const PatchSides sides = rebuild_patch_sides("@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file");
  EXPECT_EQ(sides.old_text, "a\nb");
  EXPECT_EQ(sides.new_text, "a\nc");
}

TEST(RebuildPatchSides, DropsCarriageReturnsAndUnmarkedLines) {
  // The bare "\r\n" line becomes empty once its carriage return is dropped, so it is skipped
  // rather than adding an empty line.
  const PatchSides sides = rebuild_patch_sides("@@ -1,3 +1,3 @@\r\n x\r\n\r\n-y\r\n+z\r\n");
  EXPECT_EQ(sides.old_text, "x\ny");
  EXPECT_EQ(sides.new_text, "x\nz");
  EXPECT_EQ(rebuild_patch_sides("").old_text, "");
  // A patch of only hunk headers rebuilds to empty texts.
  EXPECT_EQ(rebuild_patch_sides("@@ -1 +1 @@\n@@ -5 +5 @@").new_text, "");
}

TEST(RebuildPatchSides, HunkHeadersAnchorTheLineNumbers) {
  const PatchSides sides = rebuild_patch_sides(
      "@@ -10,3 +12,4 @@ fn a()\n x\n-y\n+y2\n+y3\n z\n@@ -40 +43,0 @@\n-gone\n@@ broken @@\n w\n");
  // The old side holds x, y, z, gone, w, so the second header anchors old index 3. The new side
  // holds x, y2, y3, z, w, so it anchors new index 4.
  EXPECT_EQ(sides.old_anchors, (std::vector<LineAnchor>{{0, 10}, {3, 40}}));
  EXPECT_EQ(sides.new_anchors, (std::vector<LineAnchor>{{0, 12}, {4, 43}}));
  // The line after the unreadable header goes on from the previous hunk.
  EXPECT_EQ(line_number(sides.old_anchors, 4), 41u);
  // New index 4 sits on anchor {4, 43} itself, giving 43, while old index 4 is one past {3, 40},
  // giving 41.
  EXPECT_EQ(line_number(sides.new_anchors, 4), 43u);
  // With no anchors the expected number is the index plus one.
  EXPECT_EQ(line_number({}, 4), 5u);
}

TEST(ReviewBundleFileDiffs, RowsCarryTheRealLineNumbers) {
  auto files = review_bundle_file_diffs(bundle_of(json::array(
      {json{{"filename", "a.c"}, {"patch", "@@ -10,2 +10,2 @@\n keep\n-old\n+new\n@@ -50 +50 @@\n-x\n+y"}}})));
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 1u);
  const auto rows = compute_file_rows(files->front(), 4);
  // The three rows are: keep at 10, old and new paired at 11, and x and y at 50. The second hunk
  // restarts the numbering instead of going on from 12.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].old_line->number, 10u);
  EXPECT_EQ(rows[1].old_line->number, 11u);
  EXPECT_EQ(rows[1].new_line->number, 11u);
  EXPECT_EQ(rows[2].old_line->number, 50u);
  EXPECT_EQ(rows[2].new_line->number, 50u);
}

TEST(ReviewBundleFileDiffs, StatusesBinaryAndSkippedRecords) {
  // A NUL at index 8191 falls inside the first 8192 bytes of the rebuilt text, and one at index
  // 8192 falls just outside. The leading "+" is stripped before the check.
  std::string nul_at_8191(8191, 'a');
  nul_at_8191 += '\0';
  std::string nul_at_8192(8192, 'a');
  nul_at_8192 += '\0';
  auto files = review_bundle_file_diffs(bundle_of(json::array({
      json{{"filename", "new.txt"}, {"status", "added"}, {"patch", "@@ -0,0 +1 @@\n+hi"}},
      json{{"filename", "old.txt"}, {"status", "removed"}, {"patch", "@@ -1 +0,0 @@\n-bye"}},
      json{{"filename", "gone.txt"}, {"status", "deleted"}},
      json{{"filename", "img.png"}, {"binary", true}},
      json{{"filename", "near.bin"}, {"patch", "+" + nul_at_8191}},
      json{{"filename", "far.bin"}, {"patch", "+" + nul_at_8192}},
      json{{"filename", ""}},
      json{{"filename", 7}},
      json("not a record"),
      json{{"status", "added"}},
  })));
  ASSERT_TRUE(files.has_value()) << files.error();
  // The last four records (empty filename, numeric filename, a non-object, no filename) are
  // dropped, leaving six.
  ASSERT_EQ(files->size(), 6u);
  const auto& f = *files;
  EXPECT_EQ(f[0].status, FileStatus::Added);
  EXPECT_EQ(f[0].old_content, "");
  EXPECT_EQ(f[0].new_content, "hi");
  // Both "removed" and "deleted" come out as Deleted.
  EXPECT_EQ(f[1].status, FileStatus::Deleted);
  EXPECT_EQ(f[1].old_content, "bye");
  EXPECT_EQ(f[2].status, FileStatus::Deleted);
  EXPECT_TRUE(f[3].is_binary);
  EXPECT_EQ(f[3].old_content, "");
  EXPECT_EQ(f[3].status, FileStatus::Modified);
  EXPECT_TRUE(f[4].is_binary);
  EXPECT_FALSE(f[5].is_binary);
}

TEST(ReviewBundle, ShapeErrorsAndEmptyBundles) {
  const std::string no_compare = "review bundle did not include compare data";
  const std::string no_files = "review bundle compare data did not include files";
  struct Case {
    json bundle;
    std::string error;
  } cases[] = {
      {json::object(), no_compare},
      {json::array({1}), no_compare},
      {json{{"compare", json::object()}}, no_files},
      {json{{"compare", "x"}}, no_files},
      {json{{"compare", json{{"other", 1}}}}, no_files},
      {json{{"compare", json{{"files", json::object()}}}}, no_files},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle.dump());
    EXPECT_EQ(review_bundle_file_diffs(c.bundle).error(), c.error);
    EXPECT_EQ(ombrel::platform_review_bundle_to_unified_diff(c.bundle).error(), c.error);
  }
  // A null compare, and records that are all rejected, give an empty result rather than an error.
  for (const json& empty : {json{{"compare", nullptr}}, bundle_of(json::array()),
                            bundle_of(json::array({json{{"filename", ""}}, json{{"x", 1}}}))}) {
    SCOPED_TRACE(empty.dump());
    EXPECT_TRUE(review_bundle_file_diffs(empty).value().empty());
    EXPECT_EQ(ombrel::platform_review_bundle_to_unified_diff(empty).value(), "");
  }
}

TEST(LoadPrFileDiffs, FetchesTheBundleOfThePullRequest) {
  testing::TempDir config;
  testing::HttpServer server;
  // The config home points at a temporary directory and the API base URL at the local server.
  ScopedEnv config_home("XDG_CONFIG_HOME", config.path().c_str());
  ScopedEnv api("OMBREL_API_URL", server.base_url().c_str());
  ScopedEnv endpoint("OMBREL_API_ENDPOINT", nullptr);
  server.answer("GET", "/v1/repositories/octo/tool/pulls/5/review-bundle",
                testing::HttpResponse::json(R"({"compare": {"files": [{"filename": "a", "patch": "+x"}]}})"));
  PrInfo pr;
  pr.owner = "octo";
  pr.repo = "tool";
  pr.number = 5;
  auto files = load_pr_file_diffs(pr);
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front().new_content, "x");

  server.answer("GET", "/v1/repositories/octo/tool/pulls/6/review-bundle", testing::HttpResponse::text("gone", 404));
  pr.number = 6;
  // A failed request's error names the method, path, status and body.
  EXPECT_EQ(load_pr_file_diffs(pr).error(), "GET /v1/repositories/octo/tool/pulls/6/review-bundle failed: HTTP 404: gone");
}

}  // namespace
}  // namespace ombrel_cli
