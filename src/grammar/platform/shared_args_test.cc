/*
 * Exercises the shared argument sets by building each into a throwaway command, parsing sample
 * command lines and comparing the read records or rejection kinds through testing::expect_cases.
 * Paging is paired with --json in a small local record. The app target is checked with
 * OMBREL_SESSION_ID both set and unset, through a scoped environment guard. A last test calls
 * readers on an empty parse result to check which id the missing-argument error names.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

// A command holding only the paging options and --json.
struct PagedJson {
  // Paging and --json sit side by side, so one parse shows the two sets coexisting on one command.
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const PagedJson&) const = default;
};

void build_paged_json(cli::Command& cmd) {
  build_pagination_args(cmd);
  build_json(cmd);
}

// Each FieldReader call takes one set's values out of m into the given field, and finish turns the
// filled record into the reader's result.
std::expected<PagedJson, cli::Error> read_paged_json(cli::ArgMatches& m) {
  FieldReader r(m);
  PagedJson v;
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<PagedJson>(std::move(v));
}

// The bounds it checks: 0 and 4294967295 (the unsigned 32-bit maximum) pass, while 4294967296
// overflows. "010", with a leading zero, is refused as a value, and each option and flag may
// appear only once.
TEST(SharedArgs, Pagination) {
  testing::expect_cases<PagedJson>(
      "t", build_paged_json, read_paged_json,
      {
          {{}, PagedJson{}},
          {{"--page", "0"}, PagedJson{.pagination = {.page = 0}}},
          {{"--per-page", "4294967295"}, PagedJson{.pagination = {.per_page = 4294967295u}}},
          {{"--limit", "10", "--cursor", "abc", "--json"},
           PagedJson{.pagination = {.limit = 10, .cursor = "abc"}, .json = true}},
          {{"--per-page", "4294967296"}, rejected(ErrorKind::ValueValidation)},
          {{"--page", "010"}, rejected(ErrorKind::ValueValidation)},
          {{"--page", "x"}, rejected(ErrorKind::ValueValidation)},
          {{"--page", "1", "--page", "2"}, rejected(ErrorKind::ArgumentRepeated)},
          {{"--json", "--json"}, rejected(ErrorKind::ArgumentRepeated)},
          // "-1" is not taken as a value, so --limit has none.
          {{"--limit", "-1"}, rejected(ErrorKind::NoValue)},
      });
}

// -R and --repo fill the same value, and a bare -R at the end has no value to take.
TEST(SharedArgs, RepoOption) {
  auto build = [](cli::Command& cmd) { build_repo_arg(cmd); };
  testing::expect_cases<std::optional<std::string>>(
      "t", build, read_repo_arg,
      {
          {{}, std::nullopt},
          {{"-R", "team/widgets"}, "team/widgets"},
          {{"--repo", "team/widgets"}, "team/widgets"},
          {{"-R"}, rejected(ErrorKind::NoValue)},
      });
}

TEST(SharedArgs, BrowseOutput) {
  auto build = [](cli::Command& cmd) { build_browse_output(cmd); };
  testing::expect_cases<BrowseOutput>("t", build, read_browse_output,
                                      {
                                          {{}, BrowseOutput{}},
                                          {{"-n"}, BrowseOutput{.no_open = true}},
                                          {{"--no-open"}, BrowseOutput{.no_open = true}},
                                          {{"-n", "--json"}, BrowseOutput{true, true}},
                                      });
}

// Sets an environment variable for the life of the object, restoring it after.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv runs, since a later setenv may reuse the
  // storage that getenv pointed to; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable when none was set at construction.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SharedArgs, AppTargetSessionFallsBackToEnvironment) {
  auto build = [](cli::Command& cmd) { build_app_target(cmd); };
  {
    ScopedEnv env("OMBREL_SESSION_ID", "s-env");
    testing::expect_cases<AppTarget>(
        "t", build, read_app_target,
        {
            {{}, AppTarget{.session = "s-env"}},
            {{"--session", "s-cli"}, AppTarget{.session = "s-cli"}},
            {{"-R", "o/n", "--json"}, AppTarget{.session = "s-env", .repo = "o/n", .json = true}},
        });
  }
  // The first guard's block has ended, restoring the variable, before this guard unsets it, so
  // with no --session the session stays empty.
  ScopedEnv env("OMBREL_SESSION_ID", nullptr);
  testing::expect_cases<AppTarget>("t", build, read_app_target, {{{}, AppTarget{}}});
}

TEST(SharedArgs, Clone) {
  testing::expect_cases<CloneArgs>(
      "clone", build_clone, read_clone,
      {
          {{"team/widgets"}, CloneArgs{.repo = "team/widgets"}},
          {{"team/widgets", "dir", "--depth", "1", "--json"},
           CloneArgs{.repo = "team/widgets", .directory = "dir", .depth = 1, .json = true}},
          {{"team/widgets", "--depth", "0"}, CloneArgs{.repo = "team/widgets", .depth = 0}},
          {{}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"a", "b", "c"}, rejected(ErrorKind::UnknownArgument)},
          {{"a", "--depth", "-1"}, rejected(ErrorKind::NoValue)},
      });
}

// An empty parse result holds none of the ids, so each reader stops at the first value it needs
// and names it: no_open for browse output, repo for clone, json for whoami.
TEST(SharedArgs, ReadersNameTheMissingField) {
  cli::ArgMatches empty;
  auto browse = read_browse_output(empty);
  ASSERT_FALSE(browse.has_value());
  EXPECT_EQ(browse.error().message(), "the following required argument was not provided: no_open");
  auto clone = read_clone_args(empty);
  ASSERT_FALSE(clone.has_value());
  EXPECT_EQ(clone.error().message(), "the following required argument was not provided: repo");
  auto whoami = read_whoami(empty);
  ASSERT_FALSE(whoami.has_value());
  EXPECT_EQ(whoami.error().message(), "the following required argument was not provided: json");
}

}  // namespace
}  // namespace ombrel_cli
