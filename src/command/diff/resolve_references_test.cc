/*
 * Checks resolve_cli_references and resolve_diff_endpoint only through their results. It covers
 * the forms that pass through, and empty range sides filled from the current commit both in git
 * and in a workspace. It also checks the error texts. Each pull-request case uses a malformed
 * repository text, so the lookup fails before anything is sent.
 */
#include "command/diff/resolve_references.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

namespace cr = commit_reference;
using Refs = std::vector<cr::CommitReference>;

TEST(ResolveCliReferences, Forms) {
  // No references is a success holding no reference, not an error.
  EXPECT_EQ(resolve_cli_references({}, std::nullopt, "HEAD").value(), std::nullopt);
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"HEAD~1"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::Single{"HEAD~1"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::Range{"main", "feature"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::Range{"main", "feature"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::MergeBaseRange{"main", "HEAD"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::MergeBaseRange{"main", "HEAD"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::RangeWithWorkingTree{"main"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::RangeWithWorkingTree{"main"}));
  // Two plain references mean the same as the two joined by "..".
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"main"}, cr::Single{"feature"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::Range{"main", "feature"}));
  // A pull request given alone is left for the diff sources.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"42"}}, std::nullopt, "HEAD").value(),
            cr::CommitReference(cr::Single{"42"}));
}

TEST(ResolveCliReferences, AnEmptyRangeSideIsTheRepositorysCurrentCommit) {
  // One typed reference, with what it must become when current is "HEAD" and when it is "@".
  struct Case {
    cr::CommitReference typed;
    cr::CommitReference in_git;
    cr::CommitReference in_workspace;
  };
  const Case cases[] = {
      {cr::Range{"", "feature"}, cr::Range{"HEAD", "feature"}, cr::Range{"@", "feature"}},
      {cr::Range{"@-", ""}, cr::Range{"@-", "HEAD"}, cr::Range{"@-", "@"}},
      {cr::Range{"", ""}, cr::Range{"HEAD", "HEAD"}, cr::Range{"@", "@"}},
      {cr::MergeBaseRange{"main", ""}, cr::MergeBaseRange{"main", "HEAD"}, cr::MergeBaseRange{"main", "@"}},
      {cr::RangeWithWorkingTree{""}, cr::RangeWithWorkingTree{"HEAD"}, cr::RangeWithWorkingTree{"@"}},
      // A side typed as "HEAD" stays as typed, for the engine to answer.
      {cr::Range{"HEAD", ""}, cr::Range{"HEAD", "HEAD"}, cr::Range{"HEAD", "@"}},
  };
  // Each case runs twice with the same typed reference and only `current` changing, so a side
  // filled wrongly shows as a mismatch in one column.
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_cli_references(Refs{c.typed}, std::nullopt, "HEAD").value(), c.in_git);
    EXPECT_EQ(resolve_cli_references(Refs{c.typed}, std::nullopt, "@").value(), c.in_workspace);
  }
}

TEST(ResolveCliReferences, Errors) {
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"a"}, cr::Single{"b"}, cr::Single{"c"}},
                                   std::nullopt, "HEAD")
                .error(),
            "omb diff accepts at most two refs");
  // Two references fail on shape when one is a range, even though two is an allowed count.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Range{"a", "b"}, cr::Single{"c"}}, std::nullopt, "HEAD").error(),
            "when passing two refs, each argument must be a plain git ref, PR number, or PR URL");
  // A pull request as a range side is looked up; a repository text that is
  // not owner/repo fails that lookup before anything is sent.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"main"}, cr::Single{"42"}}, std::string("o"), "HEAD").error(),
            "Invalid repo format: o");
  // The side of a working-tree range is resolved too: "+7" reaches the lookup, whose error is
  // returned unchanged.
  EXPECT_EQ(resolve_cli_references(Refs{cr::RangeWithWorkingTree{"+7"}}, std::string("a/b/c"), "HEAD").error(),
            "Invalid repo format: a/b/c");
}

TEST(ResolveDiffEndpoint, GitReferencesPassUnchanged) {
  EXPECT_EQ(resolve_diff_endpoint("main", std::nullopt).value(), "main");
  // Surrounding spaces are kept: the endpoint neither trims nor checks a git reference.
  EXPECT_EQ(resolve_diff_endpoint(" HEAD~2 ", std::nullopt).value(), " HEAD~2 ");
  // A bare number goes to the lookup, so with origin "o" it fails with the lookup's error.
  EXPECT_EQ(resolve_diff_endpoint("7", std::string("o")).error(), "Invalid repo format: o");
}

}  // namespace
}  // namespace ombrel_cli
