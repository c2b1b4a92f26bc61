/*
 * Tests `TreeStateSettings::try_from_config` and the executable-bit helpers. `with_layer` stacks
 * one extra TOML layer over the default layers, so each test names only the keys it changes and
 * the defaults supply the rest. The cases cover the default values and accepted values. They also
 * cover the error kind, message and cause for bad values, a missing watchman trigger, and each
 * exec-bit setting against a real temporary directory.
 */
#include "vz_lib/tree_state_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/test_temp_dir.h"

namespace vz_lib::local_working_copy {
namespace {

// The extra layer is pushed last, so it overrides the default layers for the keys it sets.
config::StackedConfig with_layer(std::string_view text) {
  auto layers = config::default_config_layers();
  auto extra = config::ConfigLayer::parse(config::ConfigSource::kDefault, text);
  EXPECT_TRUE(extra);
  layers.push_back(std::make_shared<const config::ConfigLayer>(std::move(*extra)));
  return config::StackedConfig(std::move(layers));
}

TEST(TreeStateSettingsTest, DefaultLayerGivesTheDefaults) {
  auto settings = TreeStateSettings::try_from_config(config::StackedConfig::with_defaults());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->conflict_marker_style, conflicts::ConflictMarkerStyle::kDiff);
  EXPECT_EQ(settings->eol_conversion_mode, eol::EolConversionMode::kNone);
  EXPECT_EQ(settings->exec_change_setting, ExecChangeSetting::kAuto);
  EXPECT_EQ(settings->fsmonitor_settings, fsmonitor::FsmonitorSettings(fsmonitor::FsmonitorNone{}));
}

TEST(TreeStateSettingsTest, ReadsAcceptedValues) {
  // The exec setting is given as a table with a single key rather than a string, and the test
  // expects it to decode as kRespect.
  auto settings = TreeStateSettings::try_from_config(with_layer(
      "ui.conflict-marker-style = \"git\"\n"
      "working-copy.eol-conversion = \"input-output\"\n"
      "working-copy.exec-bit-change = { respect = {} }\n"
      "fsmonitor.backend = \"watchman\"\n"
      "fsmonitor.watchman.register-snapshot-trigger = true\n"));
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->conflict_marker_style, conflicts::ConflictMarkerStyle::kGit);
  EXPECT_EQ(settings->eol_conversion_mode, eol::EolConversionMode::kInputOutput);
  EXPECT_EQ(settings->exec_change_setting, ExecChangeSetting::kRespect);
  EXPECT_EQ(settings->fsmonitor_settings, fsmonitor::FsmonitorSettings(fsmonitor::FsmonitorWatchman{true}));

  // The trigger key is read only for watchman.
  auto none = TreeStateSettings::try_from_config(
      with_layer("fsmonitor.backend = \"none\"\nfsmonitor.watchman.register-snapshot-trigger = 3\n"));
  // A trigger of 3 is not a bool and would fail if it were read, so success shows the key is
  // skipped.
  ASSERT_TRUE(none) << none.error().message();
}

TEST(TreeStateSettingsTest, ErrorsNameTheFirstBadKey) {
  struct Case {
    std::string toml;
    config::ConfigGetError::Kind kind;
    std::string message;
    std::string cause;  // empty: not checked
  };
  using Kind = config::ConfigGetError::Kind;
  // Each case names the key whose value fails. A numeric backend fails before the custom decoder's
  // checks, so no cause is compared for it.
  const Case cases[] = {
      {"fsmonitor.backend = \"Watchman\"\n", Kind::kType, "Invalid type or value for fsmonitor.backend",
       "Unknown fsmonitor kind: Watchman"},
      {"fsmonitor.backend = \"test\"\n", Kind::kType, "Invalid type or value for fsmonitor.backend",
       "Cannot use test fsmonitor in real repository"},
      {"fsmonitor.backend = 1\n", Kind::kType, "Invalid type or value for fsmonitor.backend", ""},
      {"fsmonitor.backend = \"watchman\"\nfsmonitor.watchman.register-snapshot-trigger = \"yes\"\n", Kind::kType,
       "Invalid type or value for fsmonitor.watchman.register-snapshot-trigger", ""},
      // The first failing key stops the reading: the later bad backend is not reported.
      {"working-copy.eol-conversion = \"crlf\"\nfsmonitor.backend = \"test\"\n", Kind::kType,
       "Invalid type or value for working-copy.eol-conversion", ""},
      {"working-copy.exec-bit-change = true\n", Kind::kType, "Invalid type or value for working-copy.exec-bit-change",
       ""},
      {"working-copy.exec-bit-change = \"Respect\"\n", Kind::kType,
       "Invalid type or value for working-copy.exec-bit-change", ""},
      {"ui.conflict-marker-style = \"plain\"\n", Kind::kType, "Invalid type or value for ui.conflict-marker-style", ""},
  };
  // Every case gets a fresh configuration over the defaults, so no case affects another.
  for (const auto& c : cases) {
    auto settings = TreeStateSettings::try_from_config(with_layer(c.toml));
    ASSERT_FALSE(settings) << c.toml;
    EXPECT_EQ(settings.error().kind, c.kind) << c.toml;
    EXPECT_EQ(settings.error().message(), c.message) << c.toml;
    if (!c.cause.empty()) {
      // The decoder's own text surfaces as the source of a kType error.
      ASSERT_NE(settings.error().source(), nullptr) << c.toml;
      EXPECT_EQ(settings.error().source()->message(), c.cause) << c.toml;
    }
  }
}

// Uses no default layers, so the trigger key has no fallback. The other three keys must be written
// out, or they would fail first.
TEST(TreeStateSettingsTest, WatchmanWithoutTriggerIsNotFound) {
  auto layer = config::ConfigLayer::parse(config::ConfigSource::kDefault,
                                          "ui.conflict-marker-style = \"diff\"\n"
                                          "working-copy.eol-conversion = \"none\"\n"
                                          "working-copy.exec-bit-change = \"auto\"\n"
                                          "fsmonitor.backend = \"watchman\"\n");
  ASSERT_TRUE(layer);
  config::StackedConfig config({std::make_shared<const config::ConfigLayer>(std::move(*layer))});
  auto settings = TreeStateSettings::try_from_config(config);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().kind, config::ConfigGetError::Kind::kNotFound);
  EXPECT_EQ(settings.error().message(), "Value not found for fsmonitor.watchman.register-snapshot-trigger");
}

TEST(TreeStateSettingsTest, ExecBitResolution) {
  testing::TestTempDir dir;
  EXPECT_FALSE(resolve_respect_exec_bit(ExecChangeSetting::kIgnore, dir.path()));
  EXPECT_TRUE(resolve_respect_exec_bit(ExecChangeSetting::kRespect, dir.path()));
  // A local file system keeps mode changes, and the probe leaves nothing behind.
  EXPECT_TRUE(resolve_respect_exec_bit(ExecChangeSetting::kAuto, dir.path()));
  // The O_TMPFILE probe creates no directory entry, so the directory is still empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A directory where no file can be created answers "respect".
  EXPECT_TRUE(check_executable_bit_support(dir.path() / "missing"));
}

}  // namespace
}  // namespace vz_lib::local_working_copy
