/*
 * Tests the secret and variable grammar through the `actions` and `org` commands that attach it.
 * Each command line is checked against the record it should produce or the error kind it should
 * raise. Repository-scope cases cover an optional VALUE, values starting with '-' that need "--",
 * a repeated --org and a missing subcommand. Organization-scope cases check that ORG comes before
 * the subcommand and that --org is not accepted there.
 */
#include <gtest/gtest.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

TEST(KeyValueGrammar, RepositoryScope) {
  // Without "--", "-x" is read as an unknown option rather than as VALUE; after "--", both words
  // are positionals. With `set A B C`, the extra C has no slot.
  testing::expect_cases<ActionsCommand>(
      "actions", build_actions, read_actions,
      {
          {{"secret", "list"}, ActionsSecret{KeyValueList{}}},
          {{"variable", "list", "--org", "team", "--json"},
           ActionsVariable{KeyValueList{.org = "team", .json = true}}},
          {{"secret", "set", "REGION"}, ActionsSecret{KeyValueSet{.name = "REGION"}}},
          {{"secret", "set"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"secret", "set", "REGION", "eu"},
           ActionsSecret{KeyValueSet{.name = "REGION", .value = "eu"}}},
          {{"secret", "set", "REGION", "-x"}, rejected(ErrorKind::UnknownArgument)},
          {{"secret", "set", "--", "REGION", "-x"},
           ActionsSecret{KeyValueSet{.name = "REGION", .value = "-x"}}},
          {{"secret", "get", "NAME", "-R", "team/widgets", "--org", "team"},
           ActionsSecret{KeyValueGet{.name = "NAME", .repo = "team/widgets", .org = "team"}}},
          {{"variable", "delete", "LEVEL"}, ActionsVariable{KeyValueDelete{.name = "LEVEL"}}},
          {{"secret", "set", "A", "B", "C"}, rejected(ErrorKind::UnknownArgument)},
          {{"secret", "list", "--org", "a", "--org", "b"}, rejected(ErrorKind::ArgumentRepeated)},
          {{"secret"}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
          {{"secret", "rotate"}, rejected(ErrorKind::InvalidSubcommand)},
      });
}

TEST(KeyValueGrammar, OrganizationScope) {
  // ORG sits between secret and the subcommand. `secret team` with no subcommand fails as
  // MissingSubcommand, while a bare `secret` is missing ORG and asks for help.
  testing::expect_cases<OrgCommand>(
      "org", build_org, read_org,
      {
          {{"secret", "team", "list"}, OrgSecret{"team", OrgKeyValueList{}}},
          {{"variable", "team", "set", "LEVEL", "3"},
           OrgVariable{"team", OrgKeyValueSet{.name = "LEVEL", .value = "3"}}},
          {{"secret", "team", "set", "TOKEN", "--json"},
           OrgSecret{"team", OrgKeyValueSet{.name = "TOKEN", .json = true}}},
          {{"secret", "team", "get", "TOKEN", "--json"},
           OrgSecret{"team", OrgKeyValueGet{.name = "TOKEN", .json = true}}},
          {{"variable", "team", "delete", "LEVEL"},
           OrgVariable{"team", OrgKeyValueDelete{.name = "LEVEL"}}},
          {{"secret", "team"}, rejected(ErrorKind::MissingSubcommand)},
          {{"secret"}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
          {{"secret", "team", "list", "--org", "other"}, rejected(ErrorKind::UnknownArgument)},
      });
}

}  // namespace
}  // namespace ombrel_cli
