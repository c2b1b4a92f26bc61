// `stack next` and `stack prev`: every lookup is done before git changes
// anything; the checkout is the last step before the output.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/api/repo_lookup.h"
#include "ombrel/pr/pull_lookups.h"
#include "ombrel/shared/branch_name.h"
#include "ombrel/shared/emit.h"
#include "ombrel/stack/git_runner.h"
#include "ombrel/stack/stack_steps.h"

namespace ombrel_cli::ombrel {

CliResult<CurrentStackPull> current_stack_pull(const api::OmbrelApiClient& client,
                                               const std::optional<std::string>& repo) {
  // The steps stop at the first error, so the branch is not read when the repository cannot be
  // resolved, and nothing is listed when there is no branch.
  auto parts = api::resolve_repo(repo);
  if (!parts) return std::unexpected(parts.error());
  auto branch = api::current_branch();
  if (!branch) return std::unexpected(branch.error());
  auto pulls = list_open_pulls(client, parts->owner, parts->name);
  if (!pulls) return std::unexpected(pulls.error());
  // The returned pointer points into *pulls, which is moved into the result below.
  const nlohmann::json* current = find_pull_by_head_branch(*pulls, *branch);
  if (!current) {
    return std::unexpected(OmbrelCliError::command(fmt::format("no open pull request found for branch {}", *branch)));
  }
  // The pointer becomes an index by subtraction from data(); for example, the third pull gives 2.
  // The index stays meaningful wherever the moved list ends up.
  const size_t index = static_cast<size_t>(current - pulls->data());
  return CurrentStackPull{std::move(*branch), std::move(*pulls), index};
}

CliResult<> run_stack_checkout_relative(const api::OmbrelApiClient& client, const std::optional<std::string>& repo,
                                        bool json, StackDirection direction) {
  auto stack = current_stack_pull(client, repo);
  if (!stack) return std::unexpected(stack.error());
  const nlohmann::json& current = stack->pulls[stack->current];

  const bool next = direction == StackDirection::Next;
  // Next searches for a child and prev for a parent, both within the same list of open pull
  // requests.
  auto target = next ? find_stack_child(current, stack->pulls) : find_stack_parent(current, stack->pulls);
  if (!target) {
    return std::unexpected(
        OmbrelCliError::command(next ? "current PR has no stack child" : "current PR has no stack parent"));
  }
  auto target_branch = pull_string(*target, kHeadBranchKeys);
  if (!target_branch) {
    return std::unexpected(OmbrelCliError::command("target pull request did not include a head branch"));
  }
  // The branch name comes from the server, so it is checked before git sees it, as
  // ensure_branch_available requires.
  if (auto valid = check_server_branch_name("pull request head branch", *target_branch); !valid) return valid;
  if (auto moved = checkout_branch(*target_branch); !moved) return moved;
  // "from" copies the current pull, which stays in the list, while the target is moved because
  // nothing reads it afterwards.
  return emit(nlohmann::json{{"branch", *target_branch},
                             {"direction", next ? "next" : "prev"},
                             {"from", current},
                             {"ok", true},
                             {"to", std::move(*target)}},
              json);
}

}  // namespace ombrel_cli::ombrel
