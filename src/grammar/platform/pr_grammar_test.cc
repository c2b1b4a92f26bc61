/*
 * Parses `pr` command lines through build_pr and read_pr and compares each result with an expected
 * record or error kind. Case tables cover listing, viewing and creating; reviews and the nested
 * review-comment subcommands; and changelog, status and merge. Separate tests check a negative
 * NUMBER and the help text. They also check the reader's own errors on hand-built parse results
 * that never went through the builder.
 */
#include <gtest/gtest.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;
using Case = testing::GrammarCase<PrCommand>;

// Binds the group name, builder and reader once, so each test passes only its case table.
void run(const std::vector<Case>& cases) { testing::expect_cases("pr", build_pr, read_pr, cases); }

TEST(PrGrammar, ListingViewingAndCreating) {
  // Word options match exactly, so "merged" and "OPEN" are both rejected. `--label ui,docs` stays
  // one label. NUMBER is a u64: 18446744073709551615, which is 2^64-1, fits, while one more fails
  // validation, and hex "0x10" is not accepted. Options may come before or after NUMBER. A bare
  // `pr` asks for help, and a repeated --title is an error.
  run({
      {{"list"}, PrList{.state = "open"}},
      {{"list", "--state", "all"}, PrList{.state = "all"}},
      {{"list", "--state", "merged"}, rejected(ErrorKind::InvalidValue)},
      {{"list", "--state", "OPEN"}, rejected(ErrorKind::InvalidValue)},
      {{"list", "--author", "ann", "--page", "2", "--cursor", "c1", "-R", "t/w"},
       PrList{.repo = "t/w",
              .state = "open",
              .author = "ann",
              .pagination = {.page = 2, .cursor = "c1"}}},
      {{"create", "--title", "T", "--base", "main"}, PrCreate{.title = "T", .base = "main"}},
      {{"new", "--title", "T", "--base", "main"}, PrCreate{.title = "T", .base = "main"}},
      {{"create", "--base", "main"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"create", "--title", "T"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"create", "--title", "T", "--base", "main", "--label", "ui", "--label", "docs"},
       PrCreate{.title = "T", .base = "main", .labels = {"ui", "docs"}}},
      {{"create", "--title", "T", "--base", "main", "--label", "ui,docs", "--draft", "--head",
        "feat", "--assignee", "a", "--reviewer", "r"},
       PrCreate{.title = "T",
                .base = "main",
                .head = "feat",
                .draft = true,
                .labels = {"ui,docs"},
                .assignees = {"a"},
                .reviewers = {"r"}}},
      {{"create", "--title", "T", "--title", "U", "--base", "main"},
       rejected(ErrorKind::ArgumentRepeated)},
      {{"edit", "7"}, PrEdit{.number = 7}},
      {{"edit", "7", "--state", "all"}, rejected(ErrorKind::InvalidValue)},
      {{"edit", "7", "--state", "closed", "--clear-assignees"},
       PrEdit{.number = 7, .state = "closed", .clear_assignees = true}},
      {{"update-branch", "3"}, PrUpdateBranch{.number = 3, .style = "merge"}},
      {{"update-branch", "3", "--style", "rebase"}, PrUpdateBranch{.number = 3, .style = "rebase"}},
      {{"update-branch", "3", "--style", "squash"}, rejected(ErrorKind::InvalidValue)},
      {{"view", "0"}, PrView{.number = 0}},
      {{"view", "18446744073709551615", "--comments"},
       PrView{.number = 18446744073709551615ull, .comments = true}},
      {{"view", "18446744073709551616"}, rejected(ErrorKind::ValueValidation)},
      {{"view", "0x10"}, rejected(ErrorKind::ValueValidation)},
      {{"view"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"current"}, PrCurrent{}},
      {{"current", "5"}, rejected(ErrorKind::UnknownArgument)},
      {{"diff", "12", "-R", "team/widgets", "--json"},
       PrDiff{.number = 12, .repo = "team/widgets", .json = true}},
      {{"diff", "-R", "team/widgets", "--json", "12"},
       PrDiff{.number = 12, .repo = "team/widgets", .json = true}},
      {{"diff", "--repo", "team/widgets", "12"}, PrDiff{.number = 12, .repo = "team/widgets"}},
      {{"checkout", "4"}, PrCheckout{.number = 4}},
      {{"comment", "9"}, PrComment{.number = 9}},
      {{"comment", "9", "--body", "hi", "--body-file", "f"},
       PrComment{.number = 9, .body = "hi", .body_file = "f"}},
      {{"frobnicate"}, rejected(ErrorKind::InvalidSubcommand)},
      {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
  });
}

// Only failure is checked here, not which error kind `view -1` produces.
TEST(PrGrammar, NegativeNumberIsRejected) {
  auto got = testing::parse_group("pr", build_pr, read_pr, {"view", "-1"});
  EXPECT_FALSE(got.has_value());
}

TEST(PrGrammar, Reviews) {
  // The review kinds are independent, so --approve together with --request-changes parses. For
  // review-comments, -R and --json are accepted both before and after resolve. `review-comments
  // resolve 55` fails as a missing NUMBER, not as an invalid number.
  run({
      {{"request-reviewers", "7", "--reviewer", "alice", "--reviewer", "bob", "--team-reviewer",
        "core"},
       PrRequestReviewers{.number = 7, .reviewers = {"alice", "bob"}, .team_reviewers = {"core"}}},
      {{"request-reviewers", "7"}, PrRequestReviewers{.number = 7}},
      {{"remove-reviewers", "7", "--team-reviewer", "core"},
       PrRemoveReviewers{.number = 7, .team_reviewers = {"core"}}},
      {{"review", "7"}, PrReview{.number = 7}},
      {{"review", "7", "--approve", "--request-changes"},
       PrReview{.number = 7, .approve = true, .request_changes = true}},
      {{"review", "7", "--comments-file", "-"}, PrReview{.number = 7, .comments_file = "-"}},
      {{"review", "7", "--comment", "--body", "b", "--commit-id", "abc", "--comments", "[]"},
       PrReview{.number = 7, .comment = true, .body = "b", .commit_id = "abc", .comments = "[]"}},
      {{"dismiss-review", "7", "99", "--message", "stale", "--priors"},
       PrDismissReview{.number = 7, .review_id = 99, .message = "stale", .priors = true}},
      {{"dismiss-review", "7"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"review-comments", "7"}, PrReviewComments{.number = 7}},
      {{"review-comments", "7", "resolve", "55", "--json", "-R", "team/widgets"},
       PrReviewComments{
           .number = 7, .repo = "team/widgets", .json = true, .command = ReviewCommentResolve{55}}},
      {{"review-comments", "7", "--json", "-R", "team/widgets", "resolve", "55"},
       PrReviewComments{
           .number = 7, .repo = "team/widgets", .json = true, .command = ReviewCommentResolve{55}}},
      {{"review-comments", "7", "unresolve", "56"},
       PrReviewComments{.number = 7, .command = ReviewCommentUnresolve{56}}},
      {{"review-comments", "resolve", "55"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"review-comments", "7", "unresolve"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"review-comments", "7", "close"}, rejected(ErrorKind::InvalidSubcommand)},
      {{"reply-review-comment", "7", "55", "--body", "thanks"},
       PrReplyReviewComment{.number = 7, .comment_id = 55, .body = "thanks"}},
      {{"delete-review-comment", "7", "55"}, PrDeleteReviewComment{.number = 7, .comment_id = 55}},
      {{"delete-review-comment", "7"}, rejected(ErrorKind::MissingRequiredArgument)},
  });
}

TEST(PrGrammar, ChangelogStatusAndMerge) {
  // changelog needs --model, and set-changelog needs --head-sha as well. merge defaults to
  // "squash", and "Squash" differs in case, so it is invalid.
  std::vector<Case> cases = {
      {{"merge", "5"}, PrMerge{.number = 5, .method = "squash"}},
      {{"merge", "5", "--method", "rebase-merge", "--delete-branch"},
       PrMerge{.number = 5, .method = "rebase-merge", .delete_branch = true}},
      {{"merge", "5", "--method", "Squash"}, rejected(ErrorKind::InvalidValue)},
      {{"merge", "5", "--method", "ff"}, rejected(ErrorKind::InvalidValue)},
      {{"changelog", "5", "--model", "m"}, PrChangelog{.number = 5, .model = "m"}},
      {{"changelog", "5"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"set-changelog", "5", "--model", "m"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"set-changelog", "5", "--model", "m", "--head-sha", "h"},
       PrSetChangelog{.number = 5, .head_sha = "h", .model = "m"}},
      {{"status", "5"}, PrStatus{.number = 5}},
      {{"close", "5"}, PrClose{.number = 5}},
      {{"reopen", "5"}, PrReopen{.number = 5}},
      {{"status"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"close"}, rejected(ErrorKind::MissingRequiredArgument)},
      {{"reopen"}, rejected(ErrorKind::MissingRequiredArgument)},
  };
  // Adds one accepting case for each of the six merge methods, so a word that the grammar stopped
  // accepting makes this test fail.
  for (const char* method :
       {"merge", "rebase", "rebase-merge", "squash", "fast-forward-only", "manually-merged"}) {
    // The expected method is the same word that was passed, converted from const char* into the
    // record's std::string.
    cases.push_back({{"merge", "5", "--method", method}, PrMerge{.number = 5, .method = method}});
  }
  run(cases);
}

TEST(PrGrammar, HelpListsCreateButNotItsAlias) {
  // Builds a root that holds only `pr` and asks for its help. The parse returns an error of kind
  // DisplayHelp whose text is the help.
  cli::Command root = testing::group_root("pr", build_pr);
  auto got = root.parse({"omb", "pr", "--help"});
  ASSERT_FALSE(got.has_value());
  ASSERT_EQ(got.error().kind(), ErrorKind::DisplayHelp);
  EXPECT_NE(got.error().text().find("create"), std::string::npos);
  // "new" must not appear anywhere in the help text, not just in the subcommand list.
  EXPECT_EQ(got.error().text().find("new"), std::string::npos);
}

TEST(PrGrammar, ReaderReportsMissingAndUnknownSubcommands) {
  // An ArgMatches built by hand with no subcommand set triggers the reader's first error without
  // the parser rejecting it first.
  cli::ArgMatches empty;
  auto none = read_pr(empty);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "a subcommand is required but one was not provided");

  cli::ArgMatches odd;
  // Records a subcommand name that no row declares.
  odd.set_subcommand("frobnicate", cli::ArgMatches());
  auto unknown = read_pr(odd);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "the subcommand 'frobnicate' wasn't recognized");

  cli::ArgMatches no_number;
  // view with empty matches: the item reader's required read of number fails and names that id in
  // the message.
  no_number.set_subcommand("view", cli::ArgMatches());
  auto missing = read_pr(no_number);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "the following required argument was not provided: number");
}

}  // namespace
}  // namespace ombrel_cli
