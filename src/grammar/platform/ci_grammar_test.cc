/*
 * Parses command lines for the ci, actions, automation and bot groups and reads each result back,
 * comparing it with an expected record or error kind. The cases cover defaults, required
 * positionals and options, short and long flag forms, the bounds of a numeric option, and a group
 * given without a subcommand. Records in the tables name only the fields a case sets, and the rest
 * are compared at their defaults.
 */
#include <gtest/gtest.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

// Flags may appear before or after RUN_ID. `-f` and `--follow` both set follow.
TEST(CiGrammar, Ci) {
  testing::expect_cases<CiCommand>(
      "ci", build_ci, read_ci,
      {
          {{"list"}, CiList{}},
          {{"list", "-R", "o/n", "--limit", "5"},
           CiList{.repo = "o/n", .pagination = {.limit = 5}}},
          {{"view"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"view", "run-1"}, CiView{.run_id = "run-1"}},
          {{"logs", "run-1"}, CiLogs{.run_id = "run-1"}},
          {{"logs", "run-1", "-f"}, CiLogs{.run_id = "run-1", .follow = true}},
          {{"logs", "--follow", "run-1", "--json"},
           CiLogs{.run_id = "run-1", .follow = true, .json = true}},
          {{"watch", "r"}, CiWatch{.run_id = "r"}},
          {{"cancel", "r"}, CiCancel{.run_id = "r"}},
          {{"usage", "-R", "o/n"}, CiUsage{.repo = "o/n"}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

// dispatch-options takes its ref only through --ref, so a bare word after it is an unknown
// argument. The tests expect `secret` with no nested subcommand to be rejected like a bare group.
TEST(CiGrammar, Actions) {
  testing::expect_cases<ActionsCommand>(
      "actions", build_actions, read_actions,
      {
          {{"dispatch-options"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"dispatch-options", "--ref", "main"}, ActionsDispatchOptions{.ref_name = "main"}},
          {{"dispatch-options", "main"}, rejected(ErrorKind::UnknownArgument)},
          {{"secret"}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

// `--limit 0` sits at the bottom of the u32 range. 4294967296 is 2^32, one past its top, so it
// must fail validation.
TEST(CiGrammar, AutomationAndBot) {
  testing::expect_cases<AutomationCommand>(
      "automation", build_automation, read_automation,
      {
          {{"list"}, AutomationList{}},
          {{"list", "--account", "team"}, AutomationList{.account = "team"}},
          {{"runs", "a1", "--limit", "0"}, AutomationRuns{.id = "a1", .limit = 0}},
          {{"runs", "a1", "--limit", "4294967296"}, rejected(ErrorKind::ValueValidation)},
          {{"runs"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"enable", "a1"}, AutomationEnable{.id = "a1"}},
          {{"disable", "a1", "--json"}, AutomationDisable{.id = "a1", .json = true}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
  // bot list with and without --json checks that the flag defaults to false.
  testing::expect_cases<BotCommand>(
      "bot", build_bot, read_bot,
      {
          {{"list", "--json"}, BotList{.json = true}},
          {{"list"}, BotList{}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

}  // namespace
}  // namespace ombrel_cli
