// Groups whose grammar is not declared yet: their builders add nothing and
// their readers report a missing subcommand.
#include "ombrel/cli/platform_cli.h"

namespace ombrel_cli {
#define STUB(name, T) \
  void build_##name(cli::Command&) {} \
  std::expected<T, cli::Error> read_##name(cli::ArgMatches&) { return std::unexpected(cli::missing_subcommand_error()); }
STUB(auth, AuthCommand)
STUB(whoami, ombrel::cli::JsonOutput)
STUB(status, ombrel::cli::JsonOutput)
STUB(clone, CloneArgs)
STUB(repo, RepoCommand)
STUB(issue, IssueCommand)
STUB(stack, StackCommand)
STUB(org, OrgCommand)
STUB(profile, ProfileCommand)
STUB(ssh_key, SshKeyCommand)
STUB(ci, CiCommand)
STUB(actions, ActionsCommand)
STUB(automation, AutomationCommand)
STUB(bot, BotCommand)
STUB(browse, BrowseCommand)
STUB(app, AppCommand)
STUB(api, ApiArgs)
STUB(key_value, KeyValueCommand)
STUB(org_key_value, OrgKeyValueCommand)
std::string_view api_method_name(ApiMethod) { return {}; }
std::optional<ApiMethod> parse_api_method(std::string_view) { return std::nullopt; }
}  // namespace ombrel_cli
