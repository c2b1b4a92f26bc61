/*
 * Checks that outside texts become single escaped segments and that the three refused segments
 * fail with InvalidArguments, whose message gains the "Invalid arguments: " prefix.
 */
#include "ombrel/api/api_path.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel::api {
namespace {

TEST(CheckedSegment, RefusesSegmentsThatWouldNameAnotherEndpoint) {
  for (std::string_view bad : {"", ".", ".."}) {
    auto result = checked_segment(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().kind(), OmbrelCliError::Kind::InvalidArguments);
    EXPECT_EQ(result.error().message(), "Invalid arguments: invalid path segment: \"" + std::string(bad) + "\"");
  }
  // Only exact "." and ".." are refused: "..." passes unescaped, and in "a/.." the slash is
  // escaped, so the dots stay inside one segment.
  EXPECT_EQ(checked_segment("...").value(), "...");
  EXPECT_EQ(checked_segment("a/..").value(), "a%2F..");
}

TEST(RepoPath, EscapesOwnerAndNameAsSegments) {
  EXPECT_EQ(repo_path("team", "widgets").value(), "/v1/repositories/team/widgets");
  EXPECT_EQ(repo_path("my team", "a/b").value(), "/v1/repositories/my%20team/a%2Fb");
  // Either part alone being refused fails the whole path.
  EXPECT_FALSE(repo_path("..", "x"));
  EXPECT_FALSE(repo_path("team", ""));
}

TEST(OrgPath, EscapesTheOrganisationAsOneSegment) {
  EXPECT_EQ(org_path("acme").value(), "/v1/orgs/acme");
  EXPECT_EQ(org_path("a b/c").value(), "/v1/orgs/a%20b%2Fc");
  auto refused = org_path("..");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid arguments: invalid path segment: \"..\"");
}

}  // namespace
}  // namespace ombrel_cli::ombrel::api
