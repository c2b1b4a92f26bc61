// The subcommands of `omb stack`, each run by run_stack with the command's
// client. Every one prints its result through emit or run_request (with
// --json: pretty JSON; else the human view) and returns its first error
// unprinted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "error.h"
#include "grammar/platform/account_command.h"
#include "ombrel/api/client.h"
#include "ombrel/pr/pull_lookups.h"

namespace ombrel_cli::ombrel {

// The current branch and its open pull request, pulls[current].
struct CurrentStackPull {
  std::string branch;
  PullList pulls;
  size_t current = 0;
};

// The repository (-R, else origin), the current branch, the open pull
// requests, and the one whose head branch is the current branch (shallow
// read). CommandError "no open pull request found for branch {}", or the
// errors of the lookups, in that order.
CliResult<CurrentStackPull> current_stack_pull(const api::OmbrelApiClient& client,
                                               const std::optional<std::string>& repo);

enum class StackDirection { Previous, Next };

// `stack next` / `stack prev`: checks out the head branch of the current
// branch's stack child or parent (fetched from origin when missing locally)
// and prints {"branch", "direction", "from", "ok", "to"}. Errors:
// "no open pull request found for branch {}", "current PR has no stack
// parent", "current PR has no stack child", "target pull request did not
// include a head branch", and those of the lookups and git.
CliResult<> run_stack_checkout_relative(const api::OmbrelApiClient& client, const std::optional<std::string>& repo,
                                        bool json, StackDirection direction);

// `stack track`: PUT {prefix}/pulls/{N}/stack-parent {"parentNumber": P|null}.
// InvalidArguments "stack track requires --parent <number> or --clear"
// before anything runs when neither is given.
CliResult<> run_stack_track(const api::OmbrelApiClient& client, const StackTrack& args);
// `stack sync`: POST {prefix}/pulls/{N}/stack-sync-children {"parentNumber": P|null}.
CliResult<> run_stack_sync(const api::OmbrelApiClient& client, const StackSync& args);
// `stack log`: GET {prefix}/pulls/stack-events.
CliResult<> run_stack_log(const api::OmbrelApiClient& client, const StackLog& args);

// `stack create BRANCH`: `git checkout -b BRANCH`, then {"branch", "ok"}.
CliResult<> run_stack_create(const StackCreate& args);
// `stack restack`: rebases the current branch onto its stack parent's head
// branch, else onto its own base branch; prints {"base", "branch", "ok",
// "pullRequest"}. CommandError "current pull request did not include a
// rebase target" when there is neither.
CliResult<> run_stack_restack(const api::OmbrelApiClient& client, const StackRestack& args);
// `stack submit`: the current branch's open pull request ("created" false,
// nothing pushed), else the branch pushed to origin and a pull request
// opened against the repository's default branch ("main" when it names
// none), titled with the HEAD commit's subject.
CliResult<> run_stack_submit(const api::OmbrelApiClient& client, const StackSubmit& args);

}  // namespace ombrel_cli::ombrel
