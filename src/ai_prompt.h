// The two texts of one AI request, and the requests of the three AI
// commands they are built from. A prompt copies its inputs whole: nothing
// is shortened, escaped or filtered, so a diff of any size goes in as it is.
//
// A fenced diff is "```diff\n", the diff, "\n```\n": a diff that ends in a
// line feed leaves one empty line before the closing fence.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "git_entity/git_entity.h"

namespace ombrel_cli {

struct AIPrompt {
  std::string system_prompt;
  std::string user_prompt;
};

// Why a prompt could not be built; its text is shown as it is.
struct AIPromptError {
  std::string message;
};

// The request of `explain`.
struct ExplainCommand {
  git_entity::GitEntity entity;
  std::optional<std::string> question{};  // --query; none asks for a summary
  bool json = false;
};

// The request of `draft`.
struct DraftCommand {
  DraftConfig config{};  // the commit types
  git_entity::GitEntity entity{};  // a working-tree diff
  std::optional<std::string> context{};
  bool branch = false;  // a branch name instead of a commit message
  bool create = false;
  bool yes = false;
  bool force = false;
  bool json = false;
};

// The request of `ask` with a query: the words joined with single spaces.
struct OperateCommand {
  std::string query;
};

// The explain prompt: the entity's context block (the commit's message and
// diff, or the diff), two empty lines, then the question or the summary
// request that fits the entity. The entity's diff becomes the prompt's
// text without being copied.
AIPrompt build_explain_prompt(ExplainCommand command);

// The branch-name or commit-message prompt over the working-tree diff, the
// commit types text as the settings hold it and the optional context.
// Fails with "`draft` is only supported for working tree diffs" for any
// other entity.
std::expected<AIPrompt, AIPromptError> build_draft_prompt(const DraftCommand& command);

// The prompt of `ask`: the query unchanged, with the tagged answer format
// (<command>, <explanation>, <warning> for destructive commands only).
AIPrompt build_operate_prompt(std::string_view query);

}  // namespace ombrel_cli
