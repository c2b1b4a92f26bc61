#include "ombrel/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "dispatcher.h"
#include "ombrel/about.h"
#include "ombrel/api/client.h"
#include "ombrel/app/app_command.h"
#include "ombrel/auth.h"
#include "ombrel/bot.h"
#include "ombrel/browse.h"
#include "ombrel/mod/actions_dispatch.h"
#include "ombrel/mod/automation.h"
#include "ombrel/mod/ci.h"
#include "ombrel/mod/issue.h"
#include "ombrel/mod/run_request.h"
#include "ombrel/org.h"
#include "ombrel/pr/run_pr.h"
#include "ombrel/profile.h"
#include "ombrel/repo/clone.h"
#include "ombrel/repo/run_repo.h"
#include "ombrel/ssh_key.h"
#include "ombrel/stack/run_stack.h"
#include "ombrel/status/status.h"
#include "ombrel/whoami.h"

namespace ombrel_cli::ombrel {
namespace {

// The index of the last platform command (`about`) among the alternatives
// of Commands; every alternative up to it is routed here.
constexpr size_t kLastPlatformCommand = 18;
static_assert(std::is_same_v<std::variant_alternative_t<kLastPlatformCommand, CommandsVariant>, commands::About>);

// `clone` is the one command whose client the dispatcher builds, so that a
// client that cannot be built stops it before any git work.
CliResult<> clone_command(const CloneArgs& args) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  return run_clone(*client, args);
}

}  // namespace

CliResult<> run(const Commands& command) {
  // One line per command group; each handler builds its own platform client.
  if (const auto* c = std::get_if<commands::Auth>(&command)) return run_auth(c->command);
  if (const auto* c = std::get_if<commands::Whoami>(&command)) return run_whoami(c->output.json);
  if (const auto* c = std::get_if<commands::Status>(&command)) return run_status(c->output);
  if (const auto* c = std::get_if<commands::Clone>(&command)) return clone_command(c->args);
  if (const auto* c = std::get_if<commands::Repo>(&command)) return run_repo(c->command);
  if (const auto* c = std::get_if<commands::Pr>(&command)) return run_pr(c->command);
  if (const auto* c = std::get_if<commands::Issue>(&command)) return run_issue(c->command);
  if (const auto* c = std::get_if<commands::Stack>(&command)) return run_stack(c->command);
  if (const auto* c = std::get_if<commands::Org>(&command)) return run_org(c->command);
  if (const auto* c = std::get_if<commands::Profile>(&command)) return run_profile(c->command);
  if (const auto* c = std::get_if<commands::SshKey>(&command)) return run_ssh_key(c->command);
  if (const auto* c = std::get_if<commands::Ci>(&command)) return run_ci(c->command);
  if (const auto* c = std::get_if<commands::Actions>(&command)) return run_actions(c->command);
  if (const auto* c = std::get_if<commands::Automation>(&command)) return run_automation(c->command);
  if (const auto* c = std::get_if<commands::Bot>(&command)) return run_bot(c->command);
  if (const auto* c = std::get_if<commands::Browse>(&command)) return run_browse(c->command);
  if (const auto* c = std::get_if<commands::App>(&command)) return app::run(c->command);
  if (const auto* c = std::get_if<commands::Api>(&command)) return run_api(c->args);
  if (const auto* c = std::get_if<commands::About>(&command)) return run_about(c->output.json);

  // The process dispatcher keeps every other command to itself.
  if (command.index() > kLastPlatformCommand) {
    std::fputs("internal error: entered unreachable code: non-Ombrel command routed to Ombrel handler\n", stderr);
    std::abort();
  }
  // Every platform command has its arm above.
  return std::unexpected(not_built_yet(command));
}

}  // namespace ombrel_cli::ombrel
