/*
 * Checks three behaviours of the entity helpers with fixed inputs: how a commit's author text is
 * split into name and e-mail, which working-tree diff the draft choice picks, and the exact header
 * text each entity kind formats.
 */
#include "git_entity/git_entity.h"

#include <gtest/gtest.h>

namespace ombrel_cli::git_entity {
namespace {

// "Ann <a <b>>>" splits at the first " <", then loses every trailing ">", so the inner "<b" stays
// in the e-mail; "<odd@x>" has no " <" at all, so it is wholly a name with an empty e-mail.
TEST(GitEntity, AuthorSplit) {
  struct Case {
    const char* author;
    const char* name;
    const char* email;
  } cases[] = {
      {"Ann Lee <ann@x.org>", "Ann Lee", "ann@x.org"},
      {"Ann <a <b>>>", "Ann", "a <b"},
      {"just a name", "just a name", ""},
      {"<odd@x>", "<odd@x>", ""},
  };
  for (const auto& c : cases) {
    const Commit commit = Commit::from_commit_info(CommitInfo{"id", "msg", "d", c.author, "date", std::nullopt});
    EXPECT_EQ(commit.author_name, c.name) << c.author;
    EXPECT_EQ(commit.author_email, c.email) << c.author;
  }
}

TEST(GitEntity, DraftDiffChoice) {
  EXPECT_EQ(diff_from_draft_diffs("s", "u"), Diff(WorkingTreeDiff{"s", true}));
  EXPECT_EQ(diff_from_draft_diffs("", "u"), Diff(WorkingTreeDiff{"u", false}));
  auto none = diff_from_draft_diffs("", "");
  ASSERT_FALSE(none.has_value());
  // Both texts empty is an error rather than an empty diff, and its message text is asserted
  // exactly.
  EXPECT_EQ(none.error().message(), "diffs (both staged and unstaged) are empty");
}

TEST(GitEntity, Headers) {
  const Commit commit{"abc", "Fix it\n\nBody", "diff", "Ann", "", "2024-01-02 03:04:05"};
  // An empty e-mail still prints as "<>", and the blank line inside the commit message is kept as
  // given.
  EXPECT_EQ(format_static_details(commit, "OpenAI (m)"),
            "# Entity: Commit\n# Provider: OpenAI (m)\n`commit abc` | Ann <> | 2024-01-02 03:04:05\n\nFix it\n\nBody\n-----");
  // The range header ends with a newline, while the working-tree headers below do not.
  EXPECT_EQ(format_static_details(Diff(RangeDiff{"73", "pull request", "d"}), "P (m)"),
            "# Entity: Range\n`73` -> `pull request`\n# Provider: P (m)\n");
  EXPECT_EQ(format_static_details(Diff(WorkingTreeDiff{"d", true}), "P (m)"),
            "# Entity: Working Tree Diff (staged)\n# Provider: P (m)");
  EXPECT_EQ(format_static_details(Diff(WorkingTreeDiff{"d", false}), "P (m)"),
            "# Entity: Working Tree Diff\n# Provider: P (m)");
}

}  // namespace
}  // namespace ombrel_cli::git_entity
