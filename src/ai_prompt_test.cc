/*
 * Pins the exact prompt texts: the byte size of each of the four system texts, the whole explain
 * user text for each entity kind and for a question, the draft texts for a commit message and a
 * branch name with and without context, the draft error for other entities, and the ask text with
 * its query left untouched.
 */
#include "ai_prompt.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

using git_entity::Commit;
using git_entity::Diff;
using git_entity::RangeDiff;
using git_entity::WorkingTreeDiff;

TEST(AiPrompt, SystemPromptSizes) {
  // Any edit to a system text changes its byte count, and the count here must be changed with it.
  const ExplainCommand explain{Diff(WorkingTreeDiff{"d", false}), std::nullopt, false};
  EXPECT_EQ(build_explain_prompt(explain).system_prompt.size(), 318u);
  EXPECT_EQ(build_operate_prompt("q").system_prompt.size(), 305u);
  // The first DraftConfig field is the commit types text, here just "{}".
  DraftCommand draft{DraftConfig{"{}"}, Diff(WorkingTreeDiff{"d", true})};
  EXPECT_EQ(build_draft_prompt(draft)->system_prompt.size(), 236u);
  draft.branch = true;
  EXPECT_EQ(build_draft_prompt(draft)->system_prompt.size(), 437u);
  // `draft` is a branch request by now, so this checks the explain and branch system texts, which
  // end in "." and "name" followed by a line feed.
  for (const auto& text : {build_explain_prompt(explain).system_prompt, build_draft_prompt(draft)->system_prompt}) {
    EXPECT_TRUE(text.ends_with(".\n") || text.ends_with("name\n")) << text;
  }
}

TEST(AiPrompt, ExplainUserPrompts) {
  struct Case {
    ExplainCommand command;
    const char* user;
  } cases[] = {
      {{Commit{"id", "Msg", "+a\n", "n", "e", "d"}, std::nullopt, false},
       "Context - Commit:\n\nMessage: Msg\nChanges:\n```diff\n+a\n\n```\n\n\n"
       "Provide a short explanation covering:\n1. Core changes made\n2. Direct impact\n"},
      {{Diff(RangeDiff{"73", "pull request", "+b"}), std::nullopt, false},
       "Context - Changes:\n\n```diff\n+b\n```\n\n\nProvide:\n1. Core changes made\n2. Direct impact\n"},
      {{Diff(WorkingTreeDiff{"+c\n", false}), std::nullopt, false},
       "Context - Changes:\n\n```diff\n+c\n\n```\n\n\nProvide:\n1. Key changes\n2. Notable concerns (if any)\n"},
      {{Diff(WorkingTreeDiff{"+c", true}), "why <b>?", false},
       "Context - Changes:\n\n```diff\n+c\n```\n\n\nQuestion: why <b>?\n\n"
       "Provide a focused answer to the question based on the changes shown above.\n"},
  };
  // Each case compares the whole text. "+a\n" leaves an empty line before the closing fence while
  // "+b" does not, and the question replaces the summary request even for a working-tree diff,
  // with "<b>" kept unescaped.
  for (const auto& c : cases) EXPECT_EQ(build_explain_prompt(c.command).user_prompt, c.user);
}

TEST(AiPrompt, DraftUserPrompts) {
  const std::string types = "{\n    \"feat\": \"A new feature\"\n}";
  // The types text, line breaks and all, is copied verbatim between the instructions.
  DraftCommand commit{DraftConfig{types}, Diff(WorkingTreeDiff{"+x\n", true})};
  EXPECT_EQ(build_draft_prompt(commit)->user_prompt,
            "Generate a concise git commit message written in present tense for the following code diff with the given "
            "specifications below:\n\nThe output response must be in format:\n<type>(<optional scope>): <commit "
            "message>\nChoose a type from the type-to-description JSON below that best describes the git diff:\n" +
                types +
                "\nFocus on being accurate and concise.\n\nCommit message must be a maximum of 72 characters.\n"
                "Exclude anything unnecessary such as translation. Your entire response will be passed directly into "
                "git commit.\n\nCode diff:\n```diff\n+x\n\n```\n");
  // The context must land between "concise." and the 72-character rule.
  commit.context = "ctx";
  EXPECT_NE(build_draft_prompt(commit)->user_prompt.find(
                "concise.\nUse the following context to understand intent:\nctx\n\nCommit message"),
            std::string::npos);

  // Positional fields: the config, the entity, then the context, and true for branch.
  DraftCommand branch{DraftConfig{"{}"}, Diff(WorkingTreeDiff{"+y", false}), "use JIRA-1", true};
  EXPECT_EQ(build_draft_prompt(branch)->user_prompt,
            "Generate a Git branch name for the following code diff.\n\nDefault output format:\n"
            "<type>/<kebab-style-slug>\n\nChoose a type from this type-to-description JSON:\n{}\n"
            "User context (this may override the default naming pattern):\nuse JIRA-1\n\n"
            "Output only the branch name. The entire response will be passed to Git.\n\nCode diff:\n"
            "```diff\n+y\n```\n");

  // Both a Commit and a RangeDiff give the same error text.
  const DraftCommand on_commit{DraftConfig{"{}"}, Commit{}};
  EXPECT_EQ(build_draft_prompt(on_commit).error().message, "`draft` is only supported for working tree diffs");
  EXPECT_EQ(build_draft_prompt(DraftCommand{DraftConfig{"{}"}, Diff(RangeDiff{})}).error().message,
            "`draft` is only supported for working tree diffs");
}

TEST(AiPrompt, OperatePrompt) {
  // The two spaces after the colon show the query is neither trimmed nor escaped.
  EXPECT_EQ(build_operate_prompt(" list <command>x</command> ").user_prompt,
            "Generate Git command for:  list <command>x</command> \n\n<command>Git command</command>\n"
            "<explanation>Brief explanation</explanation>\n"
            "<warning>Required for destructive commands only - omit for safe commands</warning>\n");
}

}  // namespace
}  // namespace ombrel_cli
