/*
 * Handlers for ask, explain and draft. explain and draft share prepare, which builds the settings,
 * then the provider, then opens the current repository, stopping at the first failure. Each
 * handler then reads its input from the repository and passes one request, with the prepared
 * provider, to execute. Errors from each step are passed through unchanged, except that backend
 * failures are wrapped as VcsError and reference failures as InvalidArguments.
 */
#include "command/ai_arms.h"

#include <cstdio>

#include "command/ai_command.h"
#include "command/commit_picker.h"
#include "command/configure.h"
#include "command/diff/resolve_references.h"
#include "common/white_space.h"
#include "config/configuration.h"
#include "repository_discovery.h"

namespace ombrel_cli {

CliResult<> run_ask(const AskArgs& args, std::string query) {
  // --reconfigure is checked first, so it wins even when a query is given.
  if (args.reconfigure) return command::ConfigureCommand::execute();
  if (!common::is_blank(query)) {
    // The settings are built from the parsed options, so they apply to this request.
    auto settings = OmbrelCliConfig::build(&args);
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto provider = build_omb_command(*settings);
    if (!provider) return std::unexpected(std::move(provider.error()));
    return execute(OperateCommand{std::move(query)}, *provider);
  }
  // A blank query still builds the settings, so the options take effect; a build failure is
  // returned before any message is printed.
  if (auto settings = OmbrelCliConfig::build(&args); !settings) return std::unexpected(std::move(settings.error()));
  // Only an option that changes settings earns the confirmation; a blank query without any of them
  // is a usage error.
  if (args.config || args.provider || args.api_key || args.model || args.thinking || args.fast) {
    // A failed write or flush is reported as an I/O error taken from errno.
    if (std::fputs("AI configuration updated.\n", stdout) == EOF || std::fflush(stdout) != 0) {
      return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
    }
    return {};
  }
  return std::unexpected(
      OmbrelCliError::usage("ask", "omb ask requires a query, or use --reconfigure to configure interactively"));
}

namespace {

// What explain and draft set up before reading their input, in this order.
struct AiRun {
  // run_draft moves its draft section into the request.
  OmbrelCliConfig settings;
  // Owned here and lent to execute by reference.
  OmbrelCliProvider provider;
  // run_explain releases this before the request is sent.
  std::unique_ptr<VcsBackend> repo;
};

// The steps run in order and each only after the previous one succeeded, so a settings error is
// reported even outside a repository.
CliResult<AiRun> prepare() {
  auto settings = OmbrelCliConfig::build();
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto provider = build_omb_command(*settings);
  if (!provider) return std::unexpected(std::move(provider.error()));
  auto repo = current_vcs_backend();
  if (!repo) return std::unexpected(std::move(repo.error()));
  return AiRun{std::move(*settings), std::move(*provider), std::move(*repo)};
}

}  // namespace

CliResult<> run_explain(commands::Explain explain) {
  auto run = prepare();
  if (!run) return std::unexpected(std::move(run.error()));
  if (explain.list) {
    // In list mode the picked commit id is loaded directly; the references, --staged and --origin
    // are never looked at.
    auto id = command::select_commit(*run->repo);
    if (!id) return std::unexpected(std::move(id.error()));
    auto info = run->repo->get_commit(*id);
    if (!info) return std::unexpected(OmbrelCliError::vcs(std::move(info.error())));
    return execute(ExplainCommand{git_entity::Commit::from_commit_info(std::move(*info)), std::move(explain.query),
                                  explain.output.json},
                   run->provider);
  }
  // The current commit ref is passed to the resolver together with the given references and
  // origin.
  auto reference = resolve_cli_references(std::move(explain.references), explain.origin,
                                          run->repo->current_commit_ref());
  if (!reference) return std::unexpected(OmbrelCliError::invalid_arguments(std::move(reference.error())));
  auto entity = git_entity::build_git_entity_from_reference(*reference, explain.staged, explain.origin, *run->repo);
  if (!entity) return std::unexpected(std::move(entity.error()));
  // The repository is done with: what it holds goes before the request.
  run->repo.reset();
  return execute(ExplainCommand{std::move(*entity), std::move(explain.query), explain.output.json}, run->provider);
}

CliResult<> run_draft(commands::Draft draft) {
  auto run = prepare();
  if (!run) return std::unexpected(std::move(run.error()));
  // true asks for the staged diff. The unstaged diff is read only when the staged one is empty;
  // otherwise unstaged stays empty.
  auto staged = run->repo->get_working_tree_diff(true);
  if (!staged) return std::unexpected(OmbrelCliError::vcs(std::move(staged.error())));
  std::string unstaged;
  if (staged->empty()) {
    auto read = run->repo->get_working_tree_diff(false);
    if (!read) return std::unexpected(OmbrelCliError::vcs(std::move(read.error())));
    unstaged = std::move(*read);
  }
  auto diff = git_entity::diff_from_draft_diffs(std::move(*staged), std::move(unstaged));
  if (!diff) return std::unexpected(std::move(diff.error()));
  // Branch mode means the optional subcommand holds DraftBranch; its force flag only counts in
  // that case.
  const auto* branch = draft.command ? std::get_if<DraftBranch>(&*draft.command) : nullptr;
  // Built from the draft section of the settings, the diff, the user's context, branch mode,
  // --create, --yes, the branch's force and --json.
  DraftCommand command{std::move(run->settings.draft), std::move(*diff), std::move(draft.context), branch != nullptr,
                       draft.create, draft.yes, branch != nullptr && branch->force, draft.json};
  return execute(std::move(command), run->provider);
}

}  // namespace ombrel_cli
