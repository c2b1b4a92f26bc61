/*
 * Checks the browse, app and api grammars by parsing argument lists and comparing the parsed
 * struct or the rejected error kind. Two further checks are direct: the `ls` alias of `app pr
 * list` stays out of help, and api method names map to ApiMethod by index in both directions.
 * OMBREL_SESSION_ID is cleared before the app cases so the expected empty targets hold regardless
 * of the environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

// The cases reach each browse output switch and both errors for the number.
TEST(BrowseGrammar, CommandLines) {
  testing::expect_cases<BrowseCommand>(
      "browse", build_browse, read_browse,
      {
          {{"repo"}, BrowseRepo{}},
          {{"repo", "-R", "o/n", "-n"}, BrowseRepo{.repo = "o/n", .output = {.no_open = true}}},
          {{"pr", "12", "--no-open", "--json"},
           BrowsePr{.number = 12, .output = {.no_open = true, .json = true}}},
          {{"issue", "3"}, BrowseIssue{.number = 3}},
          {{"pr"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"pr", "twelve"}, rejected(ErrorKind::ValueValidation)},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

TEST(AppGrammar, CommandLines) {
  // Clears the session variable so that targets without --session come out empty in every run.
  unsetenv("OMBREL_SESSION_ID");
  testing::expect_cases<AppCommand>(
      "app", build_app, read_app,
      {
          {{"open"}, AppOpen{}},
          {{"open", "--pr", "12"}, AppOpen{.pr = "12"}},
          {{"open", "changes", "--session", "s1", "--json"},
           AppOpen{.tab = "changes", .target = {.session = "s1", .json = true}}},
          {{"open", "anything"}, AppOpen{.tab = "anything"}},
          {{"pr", "attach"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"pr", "attach", "1", "o/n#2", "https://example.invalid/o/n/pulls/3"},
           AppPr{AppPrAttach{.prs = {"1", "o/n#2", "https://example.invalid/o/n/pulls/3"}}}},
          {{"pr", "detach", "4", "-R", "o/n"},
           AppPr{AppPrDetach{.prs = {"4"}, .target = {.repo = "o/n"}}}},
          {{"pr", "list"}, AppPr{AppPrList{}}},
          {{"pr", "ls"}, AppPr{AppPrList{}}},
          {{"pr"}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

TEST(AppGrammar, HelpHidesTheListAlias) {
  cli::Command root = testing::group_root("app", build_app);
  auto help = root.parse({"omb", "app", "pr", "--help"});
  ASSERT_FALSE(help.has_value());
  ASSERT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
  // find("ls") matches those two letters anywhere in the help text, so any word containing them in
  // this help would also fail the next check.
  EXPECT_NE(help.error().text().find("list"), std::string::npos);
  EXPECT_EQ(help.error().text().find("ls"), std::string::npos);
}

// -X takes only the exact lower-case names. Repeated -f keeps each value in order, and short and
// long spellings fill the same fields.
TEST(ApiGrammar, CommandLines) {
  testing::expect_cases<ApiArgs>(
      "api", build_api, read_api,
      {
          {{"/v1/user"}, ApiArgs{.path = "/v1/user"}},
          {{"/v1/x", "-X", "delete"}, ApiArgs{.path = "/v1/x", .method = ApiMethod::Delete}},
          {{"/v1/x", "--method", "patch"}, ApiArgs{.path = "/v1/x", .method = ApiMethod::Patch}},
          {{"/v1/x", "-X", "DELETE"}, rejected(ErrorKind::InvalidValue)},
          {{"/v1/x", "-X", "del"}, rejected(ErrorKind::InvalidValue)},
          {{"/v1/x", "-f", "a=1", "-f", "b=2", "-F", "c=3", "-q", "q=1", "--input", "body.json",
            "--json"},
           ApiArgs{.path = "/v1/x",
                   .query = {"q=1"},
                   .fields = {"a=1", "b=2"},
                   .raw_fields = {"c=3"},
                   .input = "body.json",
                   .json = true}},
          {{"/v1/x", "--field", "a=1", "--raw-field", "b=2", "--query", "c=3"},
           ApiArgs{.path = "/v1/x", .query = {"c=3"}, .fields = {"a=1"}, .raw_fields = {"b=2"}}},
          {{}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"/v1/x", "-X", "get", "-X", "post"}, rejected(ErrorKind::ArgumentRepeated)},
      });
}

TEST(ApiGrammar, MethodNamesFollowTheClientOrder) {
  const std::vector<std::pair<const char*, ApiMethod>> names = {{"get", ApiMethod::Get},
                                                                {"post", ApiMethod::Post},
                                                                {"put", ApiMethod::Put},
                                                                {"patch", ApiMethod::Patch},
                                                                {"delete", ApiMethod::Delete}};
  for (size_t i = 0; i < names.size(); ++i) {
    // Checks that each enum's numeric value equals its position, the rule api_method_parser and
    // api_method_name depend on. It then checks both conversions for each name.
    EXPECT_EQ(static_cast<size_t>(names[i].second), i);
    EXPECT_EQ(api_method_name(names[i].second), names[i].first);
    EXPECT_EQ(parse_api_method(names[i].first), names[i].second);
  }
  EXPECT_EQ(parse_api_method("Get"), std::nullopt);
  EXPECT_EQ(parse_api_method("ge"), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
