#include "ombrel/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "base/overloaded.h"
#include "ombrel/about.h"
#include "ombrel/actions_dispatch.h"
#include "ombrel/api/client.h"
#include "ombrel/app/app_command.h"
#include "ombrel/auth.h"
#include "ombrel/automation.h"
#include "ombrel/bot.h"
#include "ombrel/browse.h"
#include "ombrel/ci/ci.h"
#include "ombrel/issue.h"
#include "ombrel/org.h"
#include "ombrel/pr/run_pr.h"
#include "ombrel/profile.h"
#include "ombrel/repo/clone.h"
#include "ombrel/repo/run_repo.h"
#include "ombrel/shared/run_request.h"
#include "ombrel/ssh_key.h"
#include "ombrel/stack/run_stack.h"
#include "ombrel/status/status.h"
#include "ombrel/whoami.h"

namespace ombrel_cli::ombrel {
namespace {

// `clone` is the one command whose client the dispatcher builds, so that a
// client that cannot be built stops it before any git work.
CliResult<> clone_command(const CloneArgs& args) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  return run_clone(*client, args);
}

}  // namespace

CliResult<> run(const Commands& command) {
  // One arm per platform command; each handler builds its own platform
  // client. A platform command without an arm matches no alternative here
  // and does not compile.
  return std::visit(
      Overloaded{
          [](const commands::Auth& c) { return run_auth(c.command); },
          [](const commands::Whoami& c) { return run_whoami(c.output.json); },
          [](const commands::Status& c) { return run_status(c.output); },
          [](const commands::Clone& c) { return clone_command(c.args); },
          [](const commands::Repo& c) { return run_repo(c.command); },
          [](const commands::Pr& c) { return run_pr(c.command); },
          [](const commands::Issue& c) { return run_issue(c.command); },
          [](const commands::Stack& c) { return run_stack(c.command); },
          [](const commands::Org& c) { return run_org(c.command); },
          [](const commands::Profile& c) { return run_profile(c.command); },
          [](const commands::SshKey& c) { return run_ssh_key(c.command); },
          [](const commands::Ci& c) { return run_ci(c.command); },
          [](const commands::Actions& c) { return run_actions(c.command); },
          [](const commands::Automation& c) { return run_automation(c.command); },
          [](const commands::Bot& c) { return run_bot(c.command); },
          [](const commands::Browse& c) { return run_browse(c.command); },
          [](const commands::App& c) { return app::run(c.command); },
          [](const commands::Api& c) { return run_api(c.args); },
          [](const commands::About& c) { return run_about(c.output.json); },
          // The process dispatcher keeps every other command to itself.
          []<class C>(const C&) -> CliResult<>
            requires(!PlatformCommand<C>)
          {
            std::fputs("internal error: entered unreachable code: non-Ombrel command routed to Ombrel handler\n",
                       stderr);
            std::abort();
          },
      },
      static_cast<const CommandsVariant&>(command));
}

}  // namespace ombrel_cli::ombrel
