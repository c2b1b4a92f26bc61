// `ci`, `actions`, `automation` and `bot`.
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace {

// ---- ci ----

using CiResult = std::expected<CiCommand, cli::Error>;

// Declares -R/--repo, then the shared pagination options, then --json. Each id that read_ci_list
// reads back has to be declared here under the same name.
void build_ci_list(cli::Command& cmd) {
  build_repo_arg(cmd);
  build_pagination_args(cmd);
  build_json(cmd);
}

// The fields are read in CiList's declared order. The tests expect a bare `ci list` to give a
// default CiList, and `-R o/n --limit 5` to set only repo and pagination.limit.
CiResult read_ci_list(cli::ArgMatches& m) {
  FieldReader r(m);
  CiList v;
  r.repo(v.repo);
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<CiCommand>(std::move(v));
}

// Shared by view, watch and cancel in kCi. text_positional marks RUN_ID as required, so `ci view`
// with no id is rejected with MissingRequiredArgument before any reader runs.
void build_run_id(cli::Command& cmd) {
  cmd.arg(text_positional("run_id"));
  build_json(cmd);
}

// view, watch and cancel: RUN_ID and --json.
template <class T>
CiResult read_run_id(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  // By this point the parser has already refused a missing RUN_ID. If this step did fail, the json
  // step would be skipped and finish() would return that failure.
  r.required(v.run_id, "run_id");
  r.json(v.json);
  return r.finish<CiCommand>(std::move(v));
}

// The same shape as build_run_id with -f/--follow added. The tests accept the flag on either side
// of RUN_ID: `logs --follow run-1 --json` gives follow and json both true.
void build_logs(cli::Command& cmd) {
  cmd.arg(text_positional("run_id"));
  cmd.arg(plain_flag("follow", "follow").short_name('f'));
  build_json(cmd);
}

CiResult read_logs(cli::ArgMatches& m) {
  FieldReader r(m);
  CiLogs v;
  r.required(v.run_id, "run_id");
  // A plain flag, so it stays false unless -f or --follow is given.
  r.flag(v.follow, "follow");
  r.json(v.json);
  return r.finish<CiCommand>(std::move(v));
}

// Each entry pairs a name and help text with the builder that declares its arguments and the
// reader that produces one CiCommand alternative. view, watch and cancel share build_run_id and
// differ only in the record that read_run_id is instantiated with.
constexpr SubcommandSpec<CiCommand> kCi[] = {
    {"list", "List CI jobs for a repository", build_ci_list, read_ci_list},
    {"view", "Show one CI run", build_run_id, read_run_id<CiView>},
    {"logs", "Print CI logs for a run", build_logs, read_logs},
    {"watch", "Watch a CI run until it completes", build_run_id, read_run_id<CiWatch>},
    {"cancel", "Cancel a running CI job", build_run_id, read_run_id<CiCancel>},
    {"usage", "Show CI usage for a repository", build_repo_json,
     read_repo_json<CiCommand, CiUsage>},
};

// ---- actions ----

using ActionsResult = std::expected<ActionsCommand, cli::Error>;

// The ref is an option, not a positional, so `dispatch-options main` is rejected as an unknown
// argument. It is also required, so leaving out --ref gives MissingRequiredArgument. The reader
// asks for the id ref_name, while the command line spells it --ref.
void build_dispatch_options(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(text_option("ref_name", "ref")
              .value_name("REF")
              .required(true)
              .help("Branch, tag, or commit to inspect"));
  build_json(cmd);
}

ActionsResult read_dispatch_options(cli::ArgMatches& m) {
  FieldReader r(m);
  ActionsDispatchOptions v;
  r.repo(v.repo);
  r.required(v.ref_name, "ref_name");
  r.json(v.json);
  return r.finish<ActionsCommand>(std::move(v));
}

template <class T>
ActionsResult read_keys(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  // read_key_value reads the nested secret or variable subcommand from these same matches.
  // nested() stores its value in v.command, or keeps its error, and finish() then returns that
  // error.
  r.nested(read_key_value(m), v.command);
  return r.finish<ActionsCommand>(std::move(v));
}

// secret and variable share build_key_value and differ only in the record that read_keys wraps the
// nested command in.
constexpr SubcommandSpec<ActionsCommand> kActions[] = {
    {"dispatch-options", "List workflow_dispatch workflows and parsed inputs at one repository ref",
     build_dispatch_options, read_dispatch_options},
    {"secret", "Manage repository actions secrets", build_key_value, read_keys<ActionsSecret>},
    {"variable", "Manage repository actions variables", build_key_value,
     read_keys<ActionsVariable>},
};

// ---- automation ----

using AutomationResult = std::expected<AutomationCommand, cli::Error>;

void build_automation_list(cli::Command& cmd) {
  // There is no default, so without --account the record's account stays empty, as the bare
  // `automation list` test expects.
  cmd.arg(text_option("account", "account"));
  build_json(cmd);
}

AutomationResult read_automation_list(cli::ArgMatches& m) {
  FieldReader r(m);
  AutomationList v;
  r.optional(v.account, "account");
  r.json(v.json);
  return r.finish<AutomationCommand>(std::move(v));
}

void build_runs(cli::Command& cmd) {
  cmd.arg(text_positional("id"));
  // The u32 parser bounds --limit. 0 is accepted, while 4294967296, one past the largest 32-bit
  // value, is rejected with ValueValidation before read_runs runs.
  cmd.arg(text_option("limit", "limit").value_parser(cli::ValueParser::u32()));
  build_json(cmd);
}

AutomationResult read_runs(cli::ArgMatches& m) {
  FieldReader r(m);
  AutomationRuns v;
  r.required(v.id, "id");
  // An absent --limit leaves v.limit empty rather than zero. This keeps `--limit 0`
  // distinguishable from no limit.
  r.optional(v.limit, "limit");
  r.json(v.json);
  return r.finish<AutomationCommand>(std::move(v));
}

void build_automation_id(cli::Command& cmd) {
  cmd.arg(text_positional("id"));
  build_json(cmd);
}

template <class T>
AutomationResult read_automation_id(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.id, "id");
  r.json(v.json);
  return r.finish<AutomationCommand>(std::move(v));
}

// enable and disable share build_automation_id and differ only in the record that
// read_automation_id is instantiated with.
constexpr SubcommandSpec<AutomationCommand> kAutomation[] = {
    {"list", "List automations for the active or selected account", build_automation_list,
     read_automation_list},
    {"runs", "List recent runs for an automation", build_runs, read_runs},
    {"enable", "Enable an automation", build_automation_id, read_automation_id<AutomationEnable>},
    {"disable", "Disable an automation", build_automation_id,
     read_automation_id<AutomationDisable>},
};

// ---- bot ----

constexpr SubcommandSpec<BotCommand> kBot[] = {
    {"list", "List bot accounts visible to the active account", build_json,
     read_json_only<BotCommand, BotList>},
};

}  // namespace

// build_ci and read_ci both walk kCi, so a subcommand added to the table is both declared and
// read. The tests expect `ci` with no subcommand to be rejected with
// DisplayHelpOnMissingArgumentOrSubcommand.
void build_ci(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<CiCommand>(cmd, kCi);
}

std::expected<CiCommand, cli::Error> read_ci(cli::ArgMatches& m) {
  return read_subcommands<CiCommand>(m, kCi);
}

void build_actions(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<ActionsCommand>(cmd, kActions);
}

std::expected<ActionsCommand, cli::Error> read_actions(cli::ArgMatches& m) {
  return read_subcommands<ActionsCommand>(m, kActions);
}

void build_automation(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<AutomationCommand>(cmd, kAutomation);
}

std::expected<AutomationCommand, cli::Error> read_automation(cli::ArgMatches& m) {
  return read_subcommands<AutomationCommand>(m, kAutomation);
}

// bot has a single subcommand, list, whose record holds only the json flag.
void build_bot(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<BotCommand>(cmd, kBot);
}

std::expected<BotCommand, cli::Error> read_bot(cli::ArgMatches& m) {
  return read_subcommands<BotCommand>(m, kBot);
}

}  // namespace ombrel_cli
