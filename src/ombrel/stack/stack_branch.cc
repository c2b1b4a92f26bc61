// `stack create`, `stack restack` and `stack submit`: the stack commands that
// change local branches with git.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/api/repo_lookup.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/pr/pull_lookups.h"
#include "ombrel/shared/branch_name.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/stack/git_runner.h"
#include "ombrel/stack/stack_steps.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// The base a pull request submitted without one targets.
constexpr const char* kFallbackBase = "main";

}  // namespace

CliResult<> run_stack_create(const StackCreate& args) {
  if (auto made = run_git_status(git_command({"checkout", "-b", args.branch}),
                                 fmt::format("git checkout -b {}", args.branch));
      !made) {
    return made;
  }
  return emit(json{{"branch", args.branch}, {"ok", true}}, args.json);
}

CliResult<> run_stack_restack(const api::OmbrelApiClient& client, const StackRestack& args) {
  auto stack = current_stack_pull(client, args.repo);
  if (!stack) return std::unexpected(stack.error());
  const json& current = stack->pulls[stack->current];

  std::optional<std::string> base;
  if (auto parent = find_stack_parent(current, stack->pulls)) base = pull_string(*parent, kHeadBranchKeys);
  if (!base) base = pull_string(current, kBaseBranchKeys);
  if (!base) return std::unexpected(OmbrelCliError::command("current pull request did not include a rebase target"));

  if (auto valid = check_server_branch_name("rebase target", *base); !valid) return valid;
  if (auto available = ensure_branch_available(*base); !available) return available;
  // The local branch in full: a short name is read loosely ("heads/main" is
  // main, a tag of the same name wins over the branch).
  if (auto rebased = run_git_status(git_command({"rebase", "--end-of-options", "refs/heads/" + *base}),
                                    fmt::format("git rebase {}", *base));
      !rebased) {
    return rebased;
  }
  return emit(json{{"base", *base}, {"branch", stack->branch}, {"ok", true}, {"pullRequest", current}}, args.json);
}

CliResult<> run_stack_submit(const api::OmbrelApiClient& client, const StackSubmit& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  auto branch = api::current_branch();
  if (!branch) return std::unexpected(branch.error());
  // Any failure of the lookup leads to creating the pull request, whose own
  // requests report a lasting failure.
  if (auto found = find_current_pr(client, repo->owner, repo->name, *branch)) {
    return emit(json{{"branch", *branch}, {"created", false}, {"ok", true}, {"pullRequest", std::move(*found)}},
                args.json);
  }

  auto record = client.request_json(api::ApiRequest::get(repo->prefix));
  if (!record) return std::unexpected(record.error());
  const std::string base = find_string_key(*record, {"defaultBranch", "default_branch"}).value_or(kFallbackBase);
  auto title = git_output("log", "-1", "--pretty=%s");
  if (!title) return std::unexpected(title.error());
  if (auto pushed = run_git_status(git_command({"push", "-u", "origin", "HEAD"}), "git push -u origin HEAD"); !pushed) {
    return pushed;
  }
  json body{{"assignees", json::array()}, {"base", base},     {"body", nullptr},
            {"draft", args.draft},        {"head", *branch},  {"labels", json::array()},
            {"reviewers", json::array()}, {"title", *title}};
  auto created = client.request_json(api::ApiRequest::post(repo->prefix + "/pulls", std::move(body)));
  if (!created) return std::unexpected(created.error());
  return emit(json{{"base", base}, {"branch", *branch}, {"created", true}, {"ok", true}, {"pullRequest", std::move(*created)}},
              args.json);
}

}  // namespace ombrel_cli::ombrel
