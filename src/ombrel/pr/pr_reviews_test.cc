/*
 * Tests review_body: the event, body, commit id and comment members it builds, and the order in
 * which it reports its refusals. A temporary directory provides a body file that does not exist
 * and a comments file holding an object instead of an array. review() sets only the number and the
 * three event flags.
 */
#include "ombrel/pr/pr_reviews.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using Opt = std::optional<std::string>;

constexpr const char* kComment = R"([{"body":"b","path":"p","line":1,"side":"RIGHT"}])";

PrReview review(bool approve, bool request_changes, bool comment) {
  PrReview args;
  args.number = 12;
  args.approve = approve;
  args.request_changes = request_changes;
  args.comment = comment;
  return args;
}

TEST(ReviewBody, EventBodyCommitIdAndComments) {
  // With no body flag, "body" is null and neither commit_id nor comments appears. The dumped keys
  // come out sorted, so the expected strings are stable.
  EXPECT_EQ(review_body(review(false, false, true)).value().dump(), R"({"body":null,"event":"COMMENT"})");
  EXPECT_EQ(review_body(review(true, false, false)).value()["event"], "APPROVE");

  PrReview args = review(false, true, false);
  // An empty body stays "" rather than null, and the commit id loses its surrounding blanks.
  args.body = "";
  args.commit_id = " abc \t";
  args.comments = kComment;
  EXPECT_EQ(review_body(args).value().dump(),
            R"({"body":"","comments":[{"body":"b","new_position":1,"path":"p"}],"commit_id":"abc",)"
            R"("event":"REQUEST_CHANGES"})");
}

TEST(ReviewBody, RefusalsInTheirOrder) {
  testing::TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const std::string bad_comments = dir.write("bad.json", R"({"not": "an array"})").string();
  const std::string p = "Invalid arguments: ";
  struct Case {
    std::string name;
    PrReview args;
    std::string message;
  };
  // Copies the base arguments, applies one change and returns the copy, so each row starts from a
  // fresh review.
  auto with = [](PrReview args, auto change) {
    change(args);
    return args;
  };
  // The "two events" row also names a missing body file; getting the event error shows the event
  // check comes before any file is read. In "two comment forms", only comments_file is "-", so the
  // stdin check passes and review_comments_body refuses the pair.
  const Case cases[] = {
      {"no event", review(false, false, false), p + "choose exactly one of --approve, --request-changes, or --comment"},
      {"two events", with(review(true, false, true), [&](PrReview& a) { a.body_file = missing; }),
       p + "choose exactly one of --approve, --request-changes, or --comment"},
      {"two stdin readers", with(review(true, false, false), [](PrReview& a) { a.body_file = a.comments_file = "-"; }),
       p + "--body-file and --comments-file cannot both read from stdin"},
      {"two bodies", with(review(true, false, false), [&](PrReview& a) { a.body = "x"; a.body_file = missing; }),
       p + "use either --body or --body-file, not both"},
      {"missing body file", with(review(true, false, false), [&](PrReview& a) { a.body_file = missing; }),
       "No such file or directory (os error 2)"},
      {"blank commit id", with(review(true, false, false), [](PrReview& a) { a.commit_id = " \n "; }),
       p + "--commit-id cannot be empty"},
      // Invalid comments are reported before the missing commit id.
      {"invalid comments first", with(review(true, false, false), [&](PrReview& a) { a.comments_file = bad_comments; }),
       p + "inline review comments must be a JSON array"},
      {"comments without commit id", with(review(true, false, false), [](PrReview& a) { a.comments = kComment; }),
       p + "--commit-id is required when submitting inline comments"},
      {"two comment forms", with(review(true, false, false), [&](PrReview& a) { a.comments = "[]"; a.comments_file = "-"; }),
       p + "use either --comments or --comments-file, not both"},
  };
  for (const Case& c : cases) {
    auto got = review_body(c.args);
    // ASSERT_FALSE ends the test at the first row that unexpectedly succeeds, so error() is never
    // read from a value.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel
