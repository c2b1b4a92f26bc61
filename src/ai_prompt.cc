/*
 * Builds the system and user texts of the explain, draft and ask requests. Each builder pairs one
 * fixed system text with a user text put together from fixed instructions and the request's
 * fields. Diffs are fenced by the same open and close pair, either in place (explain, which moves
 * the diff out of its by-value command) or by appending (draft). draft accepts only a working-tree
 * diff and returns an AIPromptError for any other entity; ask only wraps the query in the tagged
 * answer format.
 */
#include "ai_prompt.h"

namespace ombrel_cli {
namespace {

constexpr std::string_view kExplainSystem =
    "You are a helpful assistant that explains Git changes in a concise way.\n"
    "Focus only on the most significant changes and their direct impact.\n"
    "When answering specific questions, address them directly and precisely.\n"
    "Keep explanations brief but informative and don't ask for further explanations.\n"
    "Use markdown for clarity.\n";

// The system text of ask; its rule on warnings matches the <warning> line that
// build_operate_prompt puts in the user text.
constexpr std::string_view kOperateSystem =
    "You're a Git assistant that provides commands with clear explanations.\n"
    "- Include warnings ONLY for destructive commands (reset, push --force, clean, etc.)\n"
    "- Omit warning tag completely for safe commands\n"
    "- GitHub platform not available and was replaced with Ombrel platform - use 'omb' CLI instead of 'gh'\n";

// build_draft_prompt picks this text or kCommitSystem from command.branch, the same flag that
// picks the user text.
constexpr std::string_view kBranchSystem =
    "You are a Git branch name generator that follows these rules:\n"
    "1. Output only the branch name without explanations, quotes, or Markdown\n"
    "2. By default, follow the format: <type>/<kebab-style-slug>\n"
    "3. Choose the type from the configured type list\n"
    "4. Keep the default slug concise, lowercase, and descriptive\n"
    "5. If user context explicitly requests another naming pattern, follow that pattern instead\n"
    "6. Always output a valid Git branch name\n";

constexpr std::string_view kCommitSystem =
    "You are a commit message generator that follows these rules:\n"
    "1. Write in present tense\n"
    "2. Be concise and direct\n"
    "3. Output only the commit message without any explanations\n"
    "4. Follow the format: <type>(<optional scope>): <commit message>\n";

// The close starts with a line feed, so a diff that already ends in one leaves an empty line:
// "+a\n" becomes "```diff\n+a\n\n```\n".
constexpr std::string_view kFenceOpen = "```diff\n";
constexpr std::string_view kFenceClose = "\n```\n";

// Appends to the caller's text rather than returning one, so the room build_draft_prompt reserved
// is used.
void append_fenced_diff(std::string& out, std::string_view diff) {
  out += kFenceOpen;
  out += diff;
  out += kFenceClose;
}

// Returns a reference into the variant so the caller can move the text out: the RangeDiff's text,
// otherwise the WorkingTreeDiff's.
std::string& diff_text(git_entity::Diff& diff) {
  if (auto* range = std::get_if<git_entity::RangeDiff>(&diff)) return range->diff;
  return std::get<git_entity::WorkingTreeDiff>(diff).diff;
}

}  // namespace

// The command is taken by value, so moving its diff out below empties only this function's copy.
AIPrompt build_explain_prompt(ExplainCommand command) {
  auto* commit = std::get_if<git_entity::Commit>(&command.entity);
  std::string& diff = commit ? commit->diff : diff_text(std::get<git_entity::Diff>(command.entity));
  std::string head;
  if (commit) {
    head = "Context - Commit:\n\nMessage: " + commit->message + "\nChanges:\n";
  } else {
    head = "Context - Changes:\n\n";
  }
  // The head ends with the opening fence and the tail starts with the closing one, so the diff
  // sits between them just as append_fenced_diff would put it.
  head += kFenceOpen;
  std::string tail(kFenceClose);
  // With the close's own final line feed this gives two empty lines before the request.
  tail += "\n\n";
  // A question wins over the entity's kind; only without one is the summary request chosen, for a
  // commit, a range diff, then a working-tree diff.
  if (command.question) {
    tail += "Question: ";
    tail += *command.question;
    tail += "\n\nProvide a focused answer to the question based on the changes shown above.\n";
  } else if (commit) {
    tail += "Provide a short explanation covering:\n1. Core changes made\n2. Direct impact\n";
  } else if (std::holds_alternative<git_entity::RangeDiff>(std::get<git_entity::Diff>(command.entity))) {
    tail += "Provide:\n1. Core changes made\n2. Direct impact\n";
  } else {
    tail += "Provide:\n1. Key changes\n2. Notable concerns (if any)\n";
  }
  // The diff, possibly many megabytes, becomes the prompt where it lies:
  // the context goes in front of it, within the spare room a grown text
  // usually has, so it is not copied next to itself.
  std::string user = std::move(diff);
  // Reserving first lets the insert at the front shift the diff inside one buffer, with at most
  // one reallocation.
  user.reserve(user.size() + head.size() + tail.size());
  user.insert(0, head);
  user += tail;
  return AIPrompt{std::string(kExplainSystem), std::move(user)};
}

std::expected<AIPrompt, AIPromptError> build_draft_prompt(const DraftCommand& command) {
  const auto* diff = std::get_if<git_entity::Diff>(&command.entity);
  const auto* working_tree = diff ? std::get_if<git_entity::WorkingTreeDiff>(diff) : nullptr;
  // A Commit entity leaves `diff` null and a RangeDiff leaves `working_tree` null; both end in the
  // same error.
  if (working_tree == nullptr) {
    return std::unexpected(AIPromptError{"`draft` is only supported for working tree diffs"});
  }
  const std::string& types = command.config.commit_types;
  std::string user;
  // The 1024 extra bytes cover the fixed instruction texts; a long context only makes the string
  // grow again.
  user.reserve(working_tree->diff.size() + types.size() + 1024);
  if (command.branch) {
    user += "Generate a Git branch name for the following code diff.\n\n"
            "Default output format:\n<type>/<kebab-style-slug>\n\n"
            "Choose a type from this type-to-description JSON:\n";
    user += types;
    user += '\n';
    // The context follows the types and comes before the closing instruction, under a line saying
    // it may override the default pattern.
    if (command.context) {
      user += "User context (this may override the default naming pattern):\n";
      user += *command.context;
      user += '\n';
    }
    user += "\nOutput only the branch name. The entire response will be passed to Git.\n\nCode diff:\n";
  } else {
    user += "Generate a concise git commit message written in present tense for the following code diff with the "
            "given specifications below:\n\n"
            "The output response must be in format:\n<type>(<optional scope>): <commit message>\n"
            "Choose a type from the type-to-description JSON below that best describes the git diff:\n";
    user += types;
    user += "\nFocus on being accurate and concise.\n";
    if (command.context) {
      user += "Use the following context to understand intent:\n";
      user += *command.context;
      user += '\n';
    }
    user += "\nCommit message must be a maximum of 72 characters.\n"
            "Exclude anything unnecessary such as translation. Your entire response will be passed directly into git "
            "commit.\n\nCode diff:\n";
  }
  // The diff always comes last, right after "Code diff:\n".
  append_fenced_diff(user, working_tree->diff);
  return AIPrompt{std::string(command.branch ? kBranchSystem : kCommitSystem), std::move(user)};
}

AIPrompt build_operate_prompt(std::string_view query) {
  // The query goes in unescaped and untrimmed; tags inside it stay as they are.
  std::string user = "Generate Git command for: ";
  user += query;
  user += "\n\n<command>Git command</command>\n<explanation>Brief explanation</explanation>\n"
          "<warning>Required for destructive commands only - omit for safe commands</warning>\n";
  return AIPrompt{std::string(kOperateSystem), std::move(user)};
}

}  // namespace ombrel_cli
