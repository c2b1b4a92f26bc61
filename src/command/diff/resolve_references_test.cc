#include "command/diff/resolve_references.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

namespace cr = commit_reference;
using Refs = std::vector<cr::CommitReference>;

TEST(ResolveCliReferences, Forms) {
  EXPECT_EQ(resolve_cli_references({}, std::nullopt).value(), std::nullopt);
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"HEAD~1"}}, std::nullopt).value(),
            cr::CommitReference(cr::Single{"HEAD~1"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::Range{"main", "feature"}}, std::nullopt).value(),
            cr::CommitReference(cr::Range{"main", "feature"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::MergeBaseRange{"main", "HEAD"}}, std::nullopt).value(),
            cr::CommitReference(cr::MergeBaseRange{"main", "HEAD"}));
  EXPECT_EQ(resolve_cli_references(Refs{cr::RangeWithWorkingTree{"main"}}, std::nullopt).value(),
            cr::CommitReference(cr::RangeWithWorkingTree{"main"}));
  // Two plain references mean the same as the two joined by "..".
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"main"}, cr::Single{"feature"}}, std::nullopt).value(),
            cr::CommitReference(cr::Range{"main", "feature"}));
  // A pull request given alone is left for the diff sources.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"42"}}, std::nullopt).value(),
            cr::CommitReference(cr::Single{"42"}));
}

TEST(ResolveCliReferences, Errors) {
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"a"}, cr::Single{"b"}, cr::Single{"c"}},
                                   std::nullopt)
                .error(),
            "omb diff accepts at most two refs");
  EXPECT_EQ(resolve_cli_references(Refs{cr::Range{"a", "b"}, cr::Single{"c"}}, std::nullopt).error(),
            "when passing two refs, each argument must be a plain git ref, PR number, or PR URL");
  // A pull request as a range side is looked up; a repository text that is
  // not owner/repo fails that lookup before anything is sent.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"main"}, cr::Single{"42"}}, std::string("o")).error(),
            "Invalid repo format: o");
  EXPECT_EQ(resolve_cli_references(Refs{cr::RangeWithWorkingTree{"+7"}}, std::string("a/b/c")).error(),
            "Invalid repo format: a/b/c");
}

TEST(ResolveDiffEndpoint, GitReferencesPassUnchanged) {
  EXPECT_EQ(resolve_diff_endpoint("main", std::nullopt).value(), "main");
  EXPECT_EQ(resolve_diff_endpoint(" HEAD~2 ", std::nullopt).value(), " HEAD~2 ");
  EXPECT_EQ(resolve_diff_endpoint("7", std::string("o")).error(), "Invalid repo format: o");
}

}  // namespace
}  // namespace ombrel_cli
