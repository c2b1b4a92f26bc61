/*
 * Tests that MergeOptions reads merge.hunk-level and merge.same-change from settings, falls back
 * to the defaults, and refuses words it does not know.
 */
#include "vz_lib/merge_options.h"

#include <gtest/gtest.h>

#include "testing/test_settings.h"
#include "vz_lib/settings.h"

namespace vz_lib::tree_merge {
namespace {

using vz_lib::testing::settings_with;

TEST(MergeOptionsTest, ReadsTheDefaults) {
  // With no user settings, the defaults apply: line level, with identical changes accepted.
  auto options = MergeOptions::from_settings(settings_with(""));
  ASSERT_TRUE(options);
  EXPECT_EQ(options->hunk_level, files::FileMergeHunkLevel::kLine);
  EXPECT_EQ(options->same_change, merge::SameChange::kAccept);
}

TEST(MergeOptionsTest, ReadsBothSettings) {
  auto options = MergeOptions::from_settings(settings_with("merge.hunk-level = 'word'\nmerge.same-change = 'keep'"));
  ASSERT_TRUE(options);
  EXPECT_EQ(options->hunk_level, files::FileMergeHunkLevel::kWord);
  EXPECT_EQ(options->same_change, merge::SameChange::kKeep);
}

TEST(MergeOptionsTest, RefusesUnknownWords) {
  auto options = MergeOptions::from_settings(settings_with("merge.same-change = 'both'"));
  ASSERT_FALSE(options);
  // The outer error names the setting; its source carries the decoder's message listing the
  // allowed words.
  EXPECT_EQ(options.error().message(), "Invalid type or value for merge.same-change");
  EXPECT_EQ(options.error().source()->message(), "unknown variant `both`, expected `keep` or `accept`");
}

TEST(MergeOptionsTest, ComparesHunkLevelNamesExactly) {
  // Words are compared exactly, so "Word" is refused even though "word" is valid.
  auto options = MergeOptions::from_settings(settings_with("merge.hunk-level = 'Word'"));
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error().message(), "Invalid type or value for merge.hunk-level");
  EXPECT_EQ(options.error().source()->message(), "unknown variant `Word`, expected `line` or `word`");
}

}  // namespace
}  // namespace vz_lib::tree_merge
