#include "vz_lib/conflict_labels.h"

#include <gtest/gtest.h>

namespace vz_lib::conflict_labels {
namespace {

using S = std::string;

TEST(ConflictLabelsTest, ReadsLists) {
  EXPECT_FALSE(ConflictLabels::from_vec({})->has_labels());
  EXPECT_FALSE(ConflictLabels::from_vec({"only"})->has_labels());
  EXPECT_FALSE(ConflictLabels::from_vec({"", "", ""})->has_labels());
  const auto three = ConflictLabels::from_vec({"a", "", "c"});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->as_merge(), merge::Merge<S>::from_vec({"a", "", "c"}));
  EXPECT_FALSE(ConflictLabels::from_vec({"a", "b"}));
  EXPECT_FALSE(ConflictLabels::from_vec({"", ""}));
}

TEST(ConflictLabelsTest, ReadsMerges) {
  EXPECT_FALSE(ConflictLabels::from_merge(merge::Merge<S>::resolved("x")).has_labels());
  EXPECT_FALSE(ConflictLabels::from_merge(merge::Merge<S>::from_vec({"", "", ""})).has_labels());
  EXPECT_TRUE(ConflictLabels::from_merge(merge::Merge<S>::from_vec({"a", "b", "c"})).has_labels());
  EXPECT_EQ(ConflictLabels().as_merge(), merge::Merge<S>::resolved(""));
}

}  // namespace
}  // namespace vz_lib::conflict_labels
