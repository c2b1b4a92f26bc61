#include "ombrel/auth.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel {
namespace {

TEST(ForgetLoginTest, TakesOutTheKeyAndTheEndpointsOnly) {
  api::OmbrelConfig settings = api::OmbrelConfig::defaults();
  settings.api_key = "ombcli_x";
  settings.platform_url = "https://kept.test";
  settings.ai.provider = "local";
  settings.ai.tokens.emplace("local", std::string(1, 't'));
  settings.agent.skill_install = "global";
  settings.telemetry = api::TelemetryPreference{false};
  settings.update_check = api::UpdateCheckPreference{std::string("off")};

  api::OmbrelConfig expected = settings;
  expected.api_key.reset();
  expected.api_endpoint.reset();
  expected.web_url.reset();

  EXPECT_TRUE(forget_login(settings));
  EXPECT_EQ(settings, expected);
}

TEST(ForgetLoginTest, ARecordWithoutKeyIsLeftAlone) {
  api::OmbrelConfig settings = api::OmbrelConfig::defaults();
  const api::OmbrelConfig before = settings;
  EXPECT_FALSE(forget_login(settings));
  EXPECT_EQ(settings, before);
}

TEST(ForgetLoginTest, AFileOfOnlyTheLoginLeavesNothing) {
  api::OmbrelConfig settings = api::OmbrelConfig::defaults();
  settings.api_key = "ombcli_x";
  EXPECT_TRUE(forget_login(settings));
  EXPECT_EQ(settings, api::OmbrelConfig{});
}

}  // namespace
}  // namespace ombrel_cli::ombrel
