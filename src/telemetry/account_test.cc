/*
 * Tables viewer answers against the tier and plan words they yield, and checks that other paths
 * and bodies that are not JSON give no account.
 */
#include "telemetry/account.h"

#include <gtest/gtest.h>

namespace ombrel_cli::telemetry {
namespace {

TEST(Account, PlanAndTierFromTheViewerAnswer) {
  struct Case {
    const char* body;
    const char* tier;
    const char* plan;
  };
  // In the second case the false flag overrides the paid tier a "team" plan would give. In the
  // third case neither key exists, so both words are "unknown".
  const Case cases[] = {
      {R"({"user":{"billing":{"subscriptionPlan":"Teams"}}})", "paid", "team"},
      {R"({"user":{"subscriptionPlan":"Teams","isPaid":false}})", "free", "team"},
      {R"({"login":"me"})", "unknown", "unknown"},
      {R"({"plan":"FREE"})", "free", "free"},
      {R"({"plan":"Professional","paid":true})", "paid", "pro"},
      {R"({"plan":""})", "paid", "other"},
      // A key of the wrong type is passed over; the search goes on below.
      {R"({"plan":3,"a":{"planType":"business"}})", "paid", "business"},
      // Members are searched in ascending order of their names.
      {R"({"z":{"plan":"team"},"a":{"plan":"enterprise"}})", "paid", "enterprise"},
      {R"([{"x":1},{"plan":"pro","paid":false}])", "free", "pro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto account = account_from_response("/v1/viewer", c.body);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->tier, c.tier);
    EXPECT_EQ(account->plan, c.plan);
  }
}

TEST(Account, OtherPathsAndBadAnswersChangeNothing) {
  // The path must match exactly: a trailing slash alone gives no account.
  EXPECT_FALSE(account_from_response("/v1/viewer/", R"({"plan":"pro"})"));
  EXPECT_FALSE(account_from_response("/v1/user", R"({"plan":"pro"})"));
  EXPECT_FALSE(account_from_response("/v1/viewer", "{not json"));
}

}  // namespace
}  // namespace ombrel_cli::telemetry
