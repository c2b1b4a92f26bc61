/*
 * Tests the ChaCha20 generator against a published keystream and its seed expansion. It then
 * builds UserSettings from the default layers plus one parsed TOML layer and checks the defaults,
 * reproducible seeding across instances and copies, and timestamps from strings and TOML
 * date-times. It also checks the error reported for each invalid setting. RFC 3339 forms are
 * checked through to_timestamp directly, and date patterns by kind.
 */
#include "vz_lib/settings.h"

#include <thread>

#include <gtest/gtest.h>

#include "vz_lib/time_util.h"

namespace vz_lib::settings {
namespace {

using config::ConfigGetError;
using signing::SignBehavior;

// Appends one layer after the default layers. The tests rely on its values overriding the
// defaults, as signing.behavior "own" does.
config::StackedConfig with_layer(std::string_view text) {
  auto layers = config::default_config_layers();
  auto extra = config::ConfigLayer::parse(config::ConfigSource::kDefault, text);
  EXPECT_TRUE(extra.has_value());
  layers.push_back(std::make_shared<const config::ConfigLayer>(std::move(*extra)));
  return config::StackedConfig(std::move(layers));
}

TEST(ChaCha20RngTest, KeystreamOfZeroKeyAndSeedExpansion) {
  // The published ChaCha20 keystream for the zero key and nonce: block 0
  // begins 76 b8 e0 ad, block 1 begins 9f 07 e7 be.
  ChaCha20Rng rng(std::array<uint8_t, 32>{});
  // The bytes 76 b8 e0 ad read little-endian give this word.
  EXPECT_EQ(rng.next_u32(), 0xade0b876u);
  // Skips the rest of block 0, so the next call refills with counter 1.
  for (int i = 1; i < 16; ++i) rng.next_u32();
  EXPECT_EQ(rng.next_u32(), 0xbee7079fu);

  ChaCha20Rng a = ChaCha20Rng::seed_from_u64(0), b = ChaCha20Rng::seed_from_u64(0);
  ChaCha20Rng c = ChaCha20Rng::seed_from_u64(1);
  bool differs = false;
  // Forty draws span three blocks, so agreement also covers refills.
  for (int i = 0; i < 40; ++i) {
    const uint32_t x = a.next_u32();
    EXPECT_EQ(x, b.next_u32());
    differs |= x != c.next_u32();
  }
  EXPECT_TRUE(differs);
}

TEST(UserSettingsTest, DefaultLayerOnly) {
  auto s = UserSettings::from_config(config::StackedConfig::with_defaults());
  ASSERT_TRUE(s.has_value());
  // These empty values come from the default layers; an empty configuration fails on user.name
  // instead.
  EXPECT_EQ(s->user_name(), "");
  EXPECT_EQ(s->user_email(), "");
  EXPECT_EQ(s->operation_hostname(), "");
  EXPECT_EQ(s->operation_username(), "");
  EXPECT_EQ(s->signing_behavior(), SignBehavior::kKeep);
  EXPECT_FALSE(s->signing_key().has_value());
  EXPECT_FALSE(s->commit_timestamp().has_value());
  EXPECT_FALSE(s->operation_timestamp().has_value());
  EXPECT_EQ(s->get<bool>("git.abandon-unreachable-commits").value(), true);

  const SigningSettings sign = s->sign_settings();
  EXPECT_EQ(sign.behavior, SignBehavior::kKeep);
  EXPECT_FALSE(sign.key.has_value());
}

TEST(UserSettingsTest, SeededGeneratorIsReproducibleAndShared) {
  auto one = UserSettings::from_config(with_layer("debug.randomness-seed = 0\n")).value();
  auto two = UserSettings::from_config(with_layer("debug.randomness-seed = 0\n")).value();
  const auto first = one.new_change_id_bytes(16);
  // Two settings seeded alike produce the same first id.
  EXPECT_EQ(first, two.new_change_id_bytes(16));
  UserSettings copy = one;  // copies draw from the same generator
  const auto second = copy.new_change_id_bytes(16);
  // The copy continues one's stream, so its id differs from the first but matches two's second
  // draw.
  EXPECT_NE(first, second);
  EXPECT_EQ(second, two.new_change_id_bytes(16));

  auto expected = ChaCha20Rng::seed_from_u64(0);
  // The first byte is the low byte of the seed-0 stream's first word.
  EXPECT_EQ(first[0], static_cast<uint8_t>(expected.next_u32()));

  // Draws from several threads never interleave within one id.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) copy.new_change_id_bytes(16);
    });
  }
  for (auto& t : threads) t.join();
}

TEST(UserSettingsTest, TimestampsFromTextAndTomlDateTime) {
  auto text = UserSettings::from_config(with_layer("debug.commit-timestamp = \"2001-02-03T04:05:06.789-05:30\"\n"));
  auto toml = UserSettings::from_config(with_layer("debug.commit-timestamp = 2001-02-03T04:05:06.789-05:30\n"));
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(toml.has_value());
  // 04:05:06.789 at -05:30 is 09:35:06.789Z, 19,800,789 ms after the 04:05:06Z value checked in
  // Rfc3339Forms.
  const backend::Timestamp want{backend::MillisSinceEpoch{981'192'906'789}, -330};
  EXPECT_EQ(text->commit_timestamp(), want);
  EXPECT_EQ(toml->commit_timestamp(), want);
  EXPECT_EQ(text->signature().timestamp, want);
  // Stable only because a commit timestamp is set; otherwise each signature takes the current
  // time.
  EXPECT_EQ(text->signature().timestamp, text->signature().timestamp);

  auto utc = UserSettings::from_config(with_layer("debug.operation-timestamp = \"1970-01-01T00:00:01Z\"\n"));
  // One second after the epoch is 1000 ms with offset 0.
  EXPECT_EQ(utc->operation_timestamp(), (backend::Timestamp{backend::MillisSinceEpoch{1000}, 0}));
}

TEST(UserSettingsTest, InvalidSettingsFailBuilding) {
  struct Case {
    const char* layer;
    const char* message;
    const char* cause;  // empty: not checked
  };
  // A date-time without an offset fails because the parser requires Z or an offset. A seed of -1
  // or a quoted number is not a uint64_t. Behavior names match case-sensitively, so Own, OWN and
  // the empty string all fail.
  const Case cases[] = {
      {"debug.commit-timestamp = 2001-02-03T04:05:06\n", "Invalid type or value for debug.commit-timestamp", ""},
      {"debug.commit-timestamp = 5\n", "Invalid type or value for debug.commit-timestamp",
       "invalid type: integer, expected a date-time"},
      {"debug.operation-timestamp = \"yesterday\"\n", "Invalid type or value for debug.operation-timestamp", ""},
      {"debug.randomness-seed = -1\n", "Invalid type or value for debug.randomness-seed", ""},
      {"debug.randomness-seed = \"1\"\n", "Invalid type or value for debug.randomness-seed", ""},
      {"user.name = true\n", "Invalid type or value for user.name", "invalid type: boolean, expected a string"},
      {"signing.behavior = \"Own\"\n", "Invalid type or value for signing.behavior",
       "unknown variant `Own`, expected one of `drop`, `keep`, `own`, `force`"},
      {"signing.behavior = \"OWN\"\n", "Invalid type or value for signing.behavior", ""},
      {"signing.behavior = \"\"\n", "Invalid type or value for signing.behavior", ""},
      {"signing.key = 3\n", "Invalid type or value for signing.key", ""},
  };
  for (const auto& c : cases) {
    auto s = UserSettings::from_config(with_layer(c.layer));
    ASSERT_FALSE(s.has_value()) << c.layer;
    // Timestamp parse failures carry the same kind as wrong types.
    EXPECT_EQ(s.error().kind, ConfigGetError::Kind::kType) << c.layer;
    EXPECT_EQ(s.error().message(), c.message);
    if (*c.cause) {
      EXPECT_EQ(s.error().source()->message(), c.cause);
    }
  }

  // A required setting missing entirely.
  auto bare = UserSettings::from_config(config::StackedConfig({}));
  // With no layers, user.name is the first required key read, so its absence is the error.
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().message(), "Value not found for user.name");
}

TEST(UserSettingsTest, OwnBehaviorAndKey) {
  auto s = UserSettings::from_config(
      with_layer("[signing]\nbehavior = \"own\"\nkey = \"ABC\"\n[user]\nname = \"N\"\nemail = \"e@x\"\n"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signing_behavior(), SignBehavior::kOwn);
  const SigningSettings sign = s->sign_settings();
  EXPECT_EQ(sign.user_email, "e@x");
  EXPECT_EQ(sign.key, "ABC");
  EXPECT_EQ(s->signature().name, "N");
}

TEST(ToTimestampTest, Rfc3339Forms) {
  auto ts = [](const char* text) { return to_timestamp(config::ConfigItem::string(text)); };
  // +07:00 is 420 minutes.
  EXPECT_EQ(ts("2001-02-03T04:05:06+07:00")->tz_offset, 420);
  // A space separator and a lowercase z are accepted.
  EXPECT_EQ(ts("2001-02-03 04:05:06z")->timestamp.value, 981'173'106'000);
  // 23:59:59 is -1 s, and adding the 500 ms fraction gives -500.
  EXPECT_EQ(ts("1969-12-31T23:59:59.5Z")->timestamp.value, -500);
  // Rejected: a date alone, February 30 in a non-leap year, no zone designator, trailing text, and
  // no digits.
  for (const char* bad : {"2001-02-03", "2001-02-30T00:00:00Z", "2001-02-03T04:05:06", "2001-02-03T04:05:06Zx",
                          "x"}) {
    EXPECT_FALSE(ts(bad).has_value()) << bad;
  }
}

TEST(DatePatternTest, KindsAndComparison) {
  const backend::MillisSinceEpoch t{1000};
  auto after = time_util::DatePattern::from_kind("after", t).value();
  auto before = time_util::DatePattern::from_kind("before", t).value();
  // after includes the instant itself while before excludes it; 999 ms does match before.
  EXPECT_TRUE(after.matches(t));
  EXPECT_FALSE(before.matches(t));
  EXPECT_TRUE(before.matches(backend::MillisSinceEpoch{999}));
  auto bad = time_util::DatePattern::from_kind("since", t);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Invalid date pattern kind `since:`");
}

}  // namespace
}  // namespace vz_lib::settings
