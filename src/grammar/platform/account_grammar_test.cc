/*
 * Drives each account group (auth, whoami, status, stack, org, profile and ssh-key) through its
 * build and read functions with argument lists. Each case checks either the parsed value or the
 * rejected error kind. The login variables are set or cleared around the auth cases because login
 * falls back to them. A help check confirms the key's value never reaches help text while the
 * variable's name does.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

TEST(AccountGrammar, Auth) {
  // Clears the three login variables so the empty defaults below hold whatever the shell has set.
  unsetenv("OMBREL_API_KEY");
  unsetenv("OMBREL_API_ENDPOINT");
  unsetenv("OMBREL_WEB_URL");
  testing::expect_cases<AuthCommand>(
      "auth", build_auth, read_auth,
      {
          {{"login"}, AuthLogin{}},
          {{"login", "--api-key", "k", "--api-endpoint", "http://127.0.0.1:1", "--web-url", "w",
            "--json"},
           AuthLogin{
               .api_key = "k", .api_endpoint = "http://127.0.0.1:1", .web_url = "w", .json = true}},
          {{"logout"}, AuthLogout{}},
          {{"status", "--json"}, AuthStatus{.json = true}},
          {{"token"}, AuthToken{}},
          {{"token", "--show", "--json"}, AuthToken{.show = true, .json = true}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

TEST(AccountGrammar, LoginFallsBackToEnvironmentAndHidesTheKey) {
  // A typed --api-key takes precedence over this value, while web_url, which is not typed, still
  // comes from OMBREL_WEB_URL.
  setenv("OMBREL_API_KEY", "secret-from-env", 1);
  setenv("OMBREL_WEB_URL", "http://127.0.0.1:2", 1);
  testing::expect_cases<AuthCommand>(
      "auth", build_auth, read_auth,
      {
          {{"login"}, AuthLogin{.api_key = "secret-from-env", .web_url = "http://127.0.0.1:2"}},
          {{"login", "--api-key", "typed"},
           AuthLogin{.api_key = "typed", .web_url = "http://127.0.0.1:2"}},
      });
  cli::Command root = testing::group_root("auth", build_auth);
  auto help = root.parse({"omb", "auth", "login", "--help"});
  // Unsets before the ASSERTs so that an early return on failure does not leave the secret set for
  // later tests.
  unsetenv("OMBREL_API_KEY");
  unsetenv("OMBREL_WEB_URL");
  ASSERT_FALSE(help.has_value());
  ASSERT_EQ(help.error().kind(), ErrorKind::DisplayHelp);
  // The help must name the variable but must not print its value.
  EXPECT_NE(help.error().text().find("OMBREL_API_KEY"), std::string::npos);
  EXPECT_EQ(help.error().text().find("secret-from-env"), std::string::npos);
}

// The function-pointer aliases let both groups run through one loop, since their signatures are
// identical.
TEST(AccountGrammar, WhoamiAndStatusTakeOnlyJson) {
  using Build = void (*)(cli::Command&);
  using Read = std::expected<ombrel::cli::JsonOutput, cli::Error> (*)(cli::ArgMatches&);
  const std::tuple<const char*, Build, Read> groups[] = {{"whoami", build_whoami, read_whoami},
                                                         {"status", build_status, read_status}};
  for (auto [name, build, read] : groups) {
    testing::expect_cases<ombrel::cli::JsonOutput>(
        name, build, read,
        {
            {{}, ombrel::cli::JsonOutput{}},
            {{"--json"}, ombrel::cli::JsonOutput{true}},
            {{"x"}, rejected(ErrorKind::UnknownArgument)},
        });
  }
}

// "-1" fails as NoValue rather than ValueValidation. 18446744073709551615 is the largest pull
// number accepted, and one more is rejected. A second --pull is ArgumentRepeated.
TEST(AccountGrammar, Stack) {
  testing::expect_cases<StackCommand>(
      "stack", build_stack, read_stack,
      {
          {{"create"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"create", "feat-1", "--json"}, StackCreate{.branch = "feat-1", .json = true}},
          {{"track", "--clear"}, StackTrack{.clear = true}},
          {{"track", "--clear", "--parent", "3"}, rejected(ErrorKind::ArgumentConflict)},
          {{"track", "--pull", "4", "--parent", "3", "-R", "o/n"},
           StackTrack{.repo = "o/n", .pull = 4, .parent = 3}},
          {{"track", "--pull", "-1"}, rejected(ErrorKind::NoValue)},
          {{"track", "--pull", "x"}, rejected(ErrorKind::ValueValidation)},
          {{"track", "--parent", "18446744073709551616"}, rejected(ErrorKind::ValueValidation)},
          {{"track", "--pull", "1", "--pull", "2"}, rejected(ErrorKind::ArgumentRepeated)},
          {{"sync", "--pull", "18446744073709551615"}, StackSync{.pull = 18446744073709551615ull}},
          {{"sync", "--parent", "abc"}, rejected(ErrorKind::ValueValidation)},
          {{"log"}, StackLog{}},
          {{"next", "--json"}, StackNext{.json = true}},
          {{"prev"}, StackPrev{}},
          {{"restack"}, StackRestack{}},
          {{"submit", "--draft"}, StackSubmit{.draft = true}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

// Covers required positionals and bare groups for org, profile and ssh-key; "0042" checks that ids
// stay text.
TEST(AccountGrammar, OrgProfileAndSshKey) {
  testing::expect_cases<OrgCommand>(
      "org", build_org, read_org,
      {
          {{"list"}, OrgList{}},
          {{"view", "team"}, OrgView{.org = "team"}},
          {{"view"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"members", "team", "--page", "3"},
           OrgMembers{.org = "team", .pagination = {.page = 3}}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
  testing::expect_cases<ProfileCommand>(
      "profile", build_profile, read_profile,
      {
          {{"view", "ann"}, ProfileView{.login = "ann"}},
          {{"follow", "ann", "--json"}, ProfileFollow{.login = "ann", .json = true}},
          {{"follow"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
  testing::expect_cases<SshKeyCommand>(
      "ssh-key", build_ssh_key, read_ssh_key,
      {
          {{"list"}, SshKeyList{}},
          {{"add", "laptop"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"add", "laptop", "ssh-ed25519 AAAA me@host"},
           SshKeyAdd{.title = "laptop", .key = "ssh-ed25519 AAAA me@host"}},
          {{"delete", "0042"}, SshKeyDelete{.id = "0042"}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

}  // namespace
}  // namespace ombrel_cli
