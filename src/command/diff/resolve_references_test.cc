#include "command/diff/resolve_references.h"

#include <gtest/gtest.h>

#include "command/diff/pull_request_source.h"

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
  // A pull request as a range side needs the platform.
  EXPECT_EQ(resolve_cli_references(Refs{cr::Single{"main"}, cr::Single{"42"}}, std::string("o/r"))
                .error(),
            kPullRequestsUnavailable);
  EXPECT_EQ(resolve_cli_references(Refs{cr::Range{"https://h/o/r/pull/3", "main"}}, std::nullopt)
                .error(),
            kPullRequestsUnavailable);
}

TEST(ResolveDiffEndpoint, GitReferencesPassUnchanged) {
  EXPECT_EQ(resolve_diff_endpoint("main", std::nullopt).value(), "main");
  EXPECT_EQ(resolve_diff_endpoint(" HEAD~2 ", std::nullopt).value(), " HEAD~2 ");
  EXPECT_FALSE(resolve_diff_endpoint("7", std::nullopt).has_value());
}

}  // namespace
}  // namespace ombrel_cli
