/*
 * Tests the opt-out rules through a case table over variable and configuration combinations, and
 * the trimming and case-blindness of the on and off words.
 */
#include "telemetry/opt_out.h"

#include <gtest/gtest.h>

#include "base/switch_words.h"

namespace ombrel_cli::telemetry {
namespace {

using user_config::OmbrelConfig;
using user_config::TelemetryPreference;

// Relies on OmbrelConfig converting into a successful ConfigResult, so each case can hold either a
// loaded configuration or an error.
user_config::ConfigResult<OmbrelConfig> with_preference(std::optional<TelemetryPreference> preference) {
  OmbrelConfig config;
  config.telemetry = std::move(preference);
  return config;
}

TEST(TelemetryOff, VariableSwitchesOffOnlyAndConfigurationDecidesOtherwise) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    user_config::ConfigResult<OmbrelConfig> config;
    bool off;
  };
  // The blanks and capitals check that configuration text is trimmed and compared case-blind, just
  // like the variable.
  const TelemetryPreference off_text{std::string(" OFF ")};
  // The "on" case shows the variable can only switch telemetry off: a configured false still wins.
  // Other words such as "maybe" are ignored, and telemetry stays on.
  const Case cases[] = {
      {"nothing set", std::nullopt, with_preference(std::nullopt), false},
      {"variable OFF", std::string("OFF"), with_preference(std::nullopt), true},
      {"variable with blanks", std::string(" off "), with_preference(std::nullopt), true},
      {"variable 0", std::string("0"), with_preference(std::nullopt), true},
      {"variable False", std::string("False"), with_preference(std::nullopt), true},
      {"variable no", std::string("no"), with_preference(std::nullopt), true},
      {"variable on cannot override config", std::string("on"), with_preference(TelemetryPreference{false}), true},
      {"variable other word", std::string("maybe"), with_preference(std::nullopt), false},
      {"config false", std::nullopt, with_preference(TelemetryPreference{false}), true},
      {"config true", std::nullopt, with_preference(TelemetryPreference{true}), false},
      {"config text off", std::nullopt, with_preference(off_text), true},
      {"config text no", std::nullopt, with_preference(TelemetryPreference{std::string("no")}), true},
      {"config text yes", std::nullopt, with_preference(TelemetryPreference{std::string("yes")}), false},
      {"unreadable config", std::nullopt,
       std::unexpected(user_config::ConfigError::json(JsonError{"expected value", 1, 1})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(telemetry_off_by(c.variable, c.config), c.off);
  }
}

TEST(SwitchWords, OnAndOffWordsAreTrimmedAndCaseBlind) {
  EXPECT_TRUE(is_on_word(" TRUE "));
  EXPECT_TRUE(is_on_word("1"));
  EXPECT_TRUE(is_on_word("On"));
  // Only the listed on words count; "2", "y" and "" do not, even though they might read as yes.
  EXPECT_FALSE(is_on_word("2"));
  EXPECT_FALSE(is_on_word("y"));
  EXPECT_FALSE(is_on_word(""));
  EXPECT_TRUE(is_off_word("\tNo\n"));
  EXPECT_FALSE(is_off_word("nope"));
}

}  // namespace
}  // namespace ombrel_cli::telemetry
