/*
 * Tests forget_login on config records. Only the key and the two login endpoints are cleared and
 * every other setting survives. A record without a key is left unchanged. A defaults() record
 * holding only a key ends equal to OmbrelConfig{}, the condition under which logout deletes the
 * file instead of saving it.
 */
#include "ombrel/auth.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel {
namespace {

TEST(ForgetLoginTest, TakesOutTheKeyAndTheEndpointsOnly) {
  user_config::OmbrelConfig settings = user_config::OmbrelConfig::defaults();
  settings.api_key = "ombcli_x";
  settings.platform_url = "https://kept.test";
  settings.ai.provider = "local";
  settings.ai.tokens.emplace("local", std::string(1, 't'));
  settings.agent.skill_install = "global";
  settings.telemetry = user_config::TelemetryPreference{false};
  settings.update_check = user_config::UpdateCheckPreference{std::string("off")};

  // The expected record is a copy with just the three login fields cleared, so any other field
  // changed by forget_login fails the comparison.
  user_config::OmbrelConfig expected = settings;
  expected.api_key.reset();
  expected.api_endpoint.reset();
  expected.web_url.reset();

  EXPECT_TRUE(forget_login(settings));
  EXPECT_EQ(settings, expected);
}

TEST(ForgetLoginTest, ARecordWithoutKeyIsLeftAlone) {
  user_config::OmbrelConfig settings = user_config::OmbrelConfig::defaults();
  const user_config::OmbrelConfig before = settings;
  EXPECT_FALSE(forget_login(settings));
  EXPECT_EQ(settings, before);
}

TEST(ForgetLoginTest, AFileOfOnlyTheLoginLeavesNothing) {
  user_config::OmbrelConfig settings = user_config::OmbrelConfig::defaults();
  settings.api_key = "ombcli_x";
  EXPECT_TRUE(forget_login(settings));
  EXPECT_EQ(settings, user_config::OmbrelConfig{});
}

}  // namespace
}  // namespace ombrel_cli::ombrel
