// The platform command grammar: the subcommand trees and argument records of
// the eighteen platform commands (`auth` to `api`).
//
// The top-level grammar creates each platform command itself (name, about and
// long about texts, settings, hidden aliases), then calls the group's builder
// here to add its subcommands or arguments, and after a parse hands the
// command's own parse result to the group's reader. `whoami` and `status`
// carry only the `--json` flag, the shared JsonOutput record.
//
// Every reader takes the values it reads out of the parse result and returns
// the group's value, or a usage error: "a subcommand is required but one was
// not provided", "the subcommand '{}' wasn't recognized", or "the following
// required argument was not provided: {id}". These arise only for a parse
// result that did not come from the same builder; the parser rejects such
// command lines first.
#pragma once

#include <expected>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"
#include "grammar/platform/account_command.h"
#include "grammar/platform/browse_app_api_command.h"
#include "grammar/platform/ci_command.h"
#include "grammar/platform/issue_command.h"
#include "grammar/platform/json_output.h"
#include "grammar/platform/key_value_command.h"
#include "grammar/platform/pr_command.h"
#include "grammar/platform/repo_command.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

void build_auth(cli::Command& cmd);
std::expected<AuthCommand, cli::Error> read_auth(cli::ArgMatches& m);

// `whoami` and `status`: the `--json` flag alone.
void build_whoami(cli::Command& cmd);
std::expected<ombrel::cli::JsonOutput, cli::Error> read_whoami(cli::ArgMatches& m);
void build_status(cli::Command& cmd);
std::expected<ombrel::cli::JsonOutput, cli::Error> read_status(cli::ArgMatches& m);

// `clone`: the CloneArgs set (see shared_args.h).
void build_clone(cli::Command& cmd);
std::expected<CloneArgs, cli::Error> read_clone(cli::ArgMatches& m);

void build_repo(cli::Command& cmd);
std::expected<RepoCommand, cli::Error> read_repo(cli::ArgMatches& m);

void build_pr(cli::Command& cmd);
std::expected<PrCommand, cli::Error> read_pr(cli::ArgMatches& m);

void build_issue(cli::Command& cmd);
std::expected<IssueCommand, cli::Error> read_issue(cli::ArgMatches& m);

void build_stack(cli::Command& cmd);
std::expected<StackCommand, cli::Error> read_stack(cli::ArgMatches& m);

void build_org(cli::Command& cmd);
std::expected<OrgCommand, cli::Error> read_org(cli::ArgMatches& m);

void build_profile(cli::Command& cmd);
std::expected<ProfileCommand, cli::Error> read_profile(cli::ArgMatches& m);

void build_ssh_key(cli::Command& cmd);
std::expected<SshKeyCommand, cli::Error> read_ssh_key(cli::ArgMatches& m);

void build_ci(cli::Command& cmd);
std::expected<CiCommand, cli::Error> read_ci(cli::ArgMatches& m);

void build_actions(cli::Command& cmd);
std::expected<ActionsCommand, cli::Error> read_actions(cli::ArgMatches& m);

void build_automation(cli::Command& cmd);
std::expected<AutomationCommand, cli::Error> read_automation(cli::ArgMatches& m);

void build_bot(cli::Command& cmd);
std::expected<BotCommand, cli::Error> read_bot(cli::ArgMatches& m);

void build_browse(cli::Command& cmd);
std::expected<BrowseCommand, cli::Error> read_browse(cli::ArgMatches& m);

void build_app(cli::Command& cmd);
std::expected<AppCommand, cli::Error> read_app(cli::ArgMatches& m);

void build_api(cli::Command& cmd);
std::expected<ApiArgs, cli::Error> read_api(cli::ArgMatches& m);

// The secret and variable subcommands, for the commands that attach them
// (`actions secret|variable` and `org secret|variable ORG`).
void build_key_value(cli::Command& cmd);
std::expected<KeyValueCommand, cli::Error> read_key_value(cli::ArgMatches& m);
void build_org_key_value(cli::Command& cmd);
std::expected<OrgKeyValueCommand, cli::Error> read_org_key_value(cli::ArgMatches& m);

}  // namespace ombrel_cli
