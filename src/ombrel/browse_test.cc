/*
 * Tests that browse_address joins the web base URL, the repository's owner and name, and the
 * subcommand's path, with trailing slashes on the base reduced to one separator and owner and name
 * percent-escaped.
 */
#include "ombrel/browse.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel {
namespace {

TEST(BrowseAddressTest, WebUrlThenThePathOfTheSubcommand) {
  const api::RepoParts repo{"acme", "api"};
  BrowsePr pr;
  pr.number = 42;
  BrowseIssue issue;
  issue.number = 0;
  EXPECT_EQ(browse_address("https://ombrel.test", BrowseRepo{}, repo), "https://ombrel.test/acme/api");
  // The three trailing slashes leave a single separator before the owner.
  EXPECT_EQ(browse_address("https://ombrel.test///", pr, repo),
            "https://ombrel.test/acme/api/pulls/42");
  // A base with a path of its own keeps it, and issue number 0 is still written out.
  EXPECT_EQ(browse_address("https://ombrel.test/code/", issue, repo),
            "https://ombrel.test/code/acme/api/issues/0");
  // Owner and name stay one path segment each.
  EXPECT_EQ(browse_address("https://ombrel.test", BrowseRepo{}, {"a b", "c?d#e"}),
            "https://ombrel.test/a%20b/c%3Fd%23e");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
