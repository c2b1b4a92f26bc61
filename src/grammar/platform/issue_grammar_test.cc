/*
 * Runs the issue grammar over command lines and checks each result against an expected
 * IssueCommand or error kind. The cases cover values filled in by the parser (state "open", reason
 * "completed"), case-exact word lists, the full unsigned 64-bit range of NUMBER, reaction values
 * starting with '-', repeated options collected in order, and unknown or missing subcommands. A
 * second test builds one case per reaction word, so every entry of the content list is exercised.
 */
#include <gtest/gtest.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

// 18446744073709551615 is 2^64 - 1, the largest NUMBER the u64 parser accepts, and one more is
// rejected with ValueValidation. `--body-file -` is kept as the text "-", and `reaction 3
// --content -1` shows that a value starting with '-' is taken as the option's value.
TEST(IssueGrammar, CommandLines) {
  testing::expect_cases<IssueCommand>(
      "issue", build_issue, read_issue,
      {
          {{"list"}, IssueList{.state = "open"}},
          {{"list", "--state", "all"}, IssueList{.state = "all"}},
          {{"list", "--state", "ALL"}, rejected(ErrorKind::InvalidValue)},
          {{"list", "--label", "triage", "--label", "ui", "--per-page", "5"},
           IssueList{.state = "open", .labels = {"triage", "ui"}, .pagination = {.per_page = 5}}},
          {{"create"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"create", "--title", "Crash"}, IssueCreate{.title = "Crash"}},
          {{"create", "--title", "Crash", "--body", "b", "--label", "bug", "--assignee", "ann"},
           IssueCreate{.title = "Crash", .body = "b", .labels = {"bug"}, .assignees = {"ann"}}},
          {{"edit", "7", "--clear-assignees"}, IssueEdit{.number = 7, .clear_assignees = true}},
          {{"edit", "7", "--state", "all"}, rejected(ErrorKind::InvalidValue)},
          {{"edit", "7", "--assignee", "a", "--assignee", "b", "--title", "T"},
           IssueEdit{.number = 7, .title = "T", .assignees = {"a", "b"}}},
          {{"view", "3", "--comments"}, IssueView{.number = 3, .comments = true}},
          {{"view", "18446744073709551615"}, IssueView{.number = 18446744073709551615ull}},
          {{"view", "18446744073709551616"}, rejected(ErrorKind::ValueValidation)},
          {{"comment", "3", "--body-file", "-"}, IssueComment{.number = 3, .body_file = "-"}},
          {{"comments", "3", "--page", "2"}, IssueComments{.number = 3, .pagination = {.page = 2}}},
          {{"delete-comment", "42"}, IssueDeleteComment{.comment_id = 42}},
          {{"delete-comment"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"reaction", "3", "--content", "-1"}, IssueReaction{.number = 3, .content = "-1"}},
          {{"reaction", "3", "--content", "+1", "--comment-id", "99", "--remove"},
           IssueReaction{.number = 3, .comment_id = 99, .content = "+1", .remove = true}},
          {{"reaction", "3"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"reaction", "3", "--content", "thumbs"}, rejected(ErrorKind::InvalidValue)},
          {{"reaction", "3", "--content", "-2"}, rejected(ErrorKind::InvalidValue)},
          {{"label", "3", "--add", "a", "--add", "b", "--remove", "c", "--set", "d"},
           IssueLabel{.number = 3, .add = {"a", "b"}, .remove = {"c"}, .set = {"d"}}},
          {{"label", "3"}, IssueLabel{.number = 3}},
          {{"close", "5"}, IssueClose{.number = 5, .reason = "completed"}},
          {{"close", "5", "--reason", "not_planned"},
           IssueClose{.number = 5, .reason = "not_planned"}},
          {{"close", "5", "--reason", "duplicate"}, rejected(ErrorKind::InvalidValue)},
          {{"reopen", "5", "-R", "o/n"}, IssueReopen{.number = 5, .repo = "o/n"}},
          {{"timeline", "5", "--json"}, IssueTimeline{.number = 5, .json = true}},
          {{"frobnicate"}, rejected(ErrorKind::InvalidSubcommand)},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

// This list has to match the content words in build_reaction. A word added there and not here goes
// untested.
TEST(IssueGrammar, EveryReactionWordIsAccepted) {
  std::vector<testing::GrammarCase<IssueCommand>> cases;
  for (const char* word : {"+1", "-1", "laugh", "confused", "heart", "hooray", "rocket", "eyes"}) {
    cases.push_back(
        {{"reaction", "1", "--content", word}, IssueReaction{.number = 1, .content = word}});
  }
  // The case type comes from `cases`, so expect_cases is called without naming IssueCommand.
  testing::expect_cases("issue", build_issue, read_issue, cases);
}

}  // namespace
}  // namespace ombrel_cli
