/*
 * Checks the error texts fetch_pr_info gives for an unusable PR reference or an origin that is not
 * owner/repo.
 */
#include "command/diff/pr_lookup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli {
namespace {

using nlohmann::json;

// A leading "#" is rejected even with a valid origin, and an origin needs exactly one slash.
TEST(FetchPrInfo, ReferenceAndRepositoryErrorsComeBeforeAnyRequest) {
  struct Case {
    std::string reference;
    std::optional<std::string> origin;
    std::string error;
  } cases[] = {
      {"main", std::nullopt, "Invalid PR reference: main. Use a PR number or URL."},
      {"#42", std::string("o/r"), "Invalid PR reference: #42. Use a PR number or URL."},
      {"42", std::string("octo"), "Invalid repo format: octo"},
      {"42", std::string("a/b/c"), "Invalid repo format: a/b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(fetch_pr_info(c.reference, c.origin).error(), c.error);
  }
}

}  // namespace
}  // namespace ombrel_cli
