/*
 * Tests pull_author_matches against a table of items matched against "ana". A blank author login
 * falls through to "user", and a nested "username" counts. Case, a trailing space, a top-level
 * "login" and an item that is not an object all fail.
 */
#include "ombrel/pr/pr_queries.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

TEST(PullAuthorMatches, AuthorThenUserExactly) {
  struct Case {
    const char* item;
    bool matches;
  };
  const Case cases[] = {
      {R"({"author": {"login": "ana"}})", true},
      {R"({"author": {"profile": {"username": "ana"}}})", true},
      {R"({"author": "ana", "user": {"username": "ana"}})", true},
      {R"({"author": {"login": "  "}, "user": {"login": "ana"}})", true},
      {R"({"author": {"login": "bob"}, "user": {"login": "ana"}})", false},
      {R"({"author": {"login": "Ana"}})", false},
      {R"({"author": {"login": "ana "}})", false},
      {R"({"login": "ana"})", false},
      {R"("ana")", false},
  };
  // Each failure prints the item's JSON text, so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(pull_author_matches(json::parse(c.item), "ana"), c.matches) << c.item;
}

}  // namespace
}  // namespace ombrel_cli::ombrel
