/*
 * Tests for conflict labels: how lists and merges are accepted or refused, lookup by position, and
 * simplifying labels in step with merge values.
 */
#include "vz_lib/conflict_labels.h"

#include <gtest/gtest.h>

namespace vz_lib::conflict_labels {
namespace {

using S = std::string;

TEST(ConflictLabelsTest, ReadsLists) {
  EXPECT_FALSE(ConflictLabels::from_vec({})->has_labels());
  EXPECT_FALSE(ConflictLabels::from_vec({"only"})->has_labels());
  // Three empty labels carry nothing, so they give the unlabelled form, not a three-term merge.
  EXPECT_FALSE(ConflictLabels::from_vec({"", "", ""})->has_labels());
  const auto three = ConflictLabels::from_vec({"a", "", "c"});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->as_merge(), merge::Merge<S>::from_vec({"a", "", "c"}));
  EXPECT_FALSE(ConflictLabels::from_vec({"a", "b"}));
  // Even counts are refused even when every label is empty; the parity check comes before the
  // emptiness check.
  EXPECT_FALSE(ConflictLabels::from_vec({"", ""}));
}

TEST(ConflictLabelsTest, ReadsMerges) {
  EXPECT_FALSE(ConflictLabels::from_merge(merge::Merge<S>::resolved("x")).has_labels());
  EXPECT_FALSE(ConflictLabels::from_merge(merge::Merge<S>::from_vec({"", "", ""})).has_labels());
  EXPECT_TRUE(ConflictLabels::from_merge(merge::Merge<S>::from_vec({"a", "b", "c"})).has_labels());
  // The unlabelled form shows up as a merge resolved to the empty string.
  EXPECT_EQ(ConflictLabels().as_merge(), merge::Merge<S>::resolved(""));
}

TEST(ConflictLabelsTest, GetsLabelsByPosition) {
  const auto labels = *ConflictLabels::from_vec({"a", "", "c"});
  EXPECT_EQ(labels.get(0), "a");
  // An empty label reads as absent, and so does any index past the end.
  EXPECT_EQ(labels.get(1), std::nullopt);
  EXPECT_EQ(labels.get(2), "c");
  EXPECT_EQ(labels.get(3), std::nullopt);
  EXPECT_EQ(ConflictLabels::unlabeled().get(0), std::nullopt);
}

TEST(ConflictLabelsTest, SimplifiesInStepWithTheValues) {
  struct Case {
    std::vector<S> labels;
    std::vector<S> values;
    std::vector<S> simplified;
    std::vector<S> simplified_labels;  // empty: unlabelled
  };
  // In the third row the remove s (B2) cancels the add s (S3), leaving p, q, r with labels "", "",
  // "", which are all empty, so the result is unlabelled. In the first row, y cancels y and x
  // resolves, so no labels are left.
  const std::vector<Case> cases = {
      {{"L", "B", "R"}, {"x", "y", "y"}, {"x"}, {}},
      // The add x cancels against the remove x; the add after it, w with its
      // label D, takes its place.
      {{"A", "B1", "C", "B2", "D"}, {"x", "y", "z", "x", "w"}, {"w", "y", "z"}, {"D", "B1", "C"}},
      {{"", "", "", "B2", "S3"}, {"p", "q", "r", "s", "s"}, {"p", "q", "r"}, {}},
      {{"A", "B", "C"}, {"x", "y", "z"}, {"x", "y", "z"}, {"A", "B", "C"}},
      {{}, {"x", "y", "z", "x", "w"}, {"w", "y", "z"}, {}},
  };
  for (const auto& c : cases) {
    const auto labels = *ConflictLabels::from_vec(c.labels);
    const auto values = merge::Merge<S>::from_vec(c.values);
    const auto [new_labels, simplified] = labels.simplify_with(values);
    EXPECT_EQ(simplified, merge::Merge<S>::from_vec(c.simplified));
    // Labels must never change how the values simplify; the values must match the plain
    // simplify().
    EXPECT_EQ(simplified, values.simplify());
    EXPECT_EQ(new_labels, *ConflictLabels::from_vec(c.simplified_labels));
  }
}

TEST(ConflictLabelsTest, SimplifiesOptionalValues) {
  using Id = std::optional<S>;
  const auto labels = *ConflictLabels::from_vec({"A", "B", "C"});
  const auto [new_labels, simplified] =
      labels.simplify_with(merge::Merge<Id>::from_vec({std::nullopt, std::nullopt, Id("f")}));
  EXPECT_EQ(simplified, merge::Merge<Id>::resolved(Id("f")));
  EXPECT_FALSE(new_labels.has_labels());
}

}  // namespace
}  // namespace vz_lib::conflict_labels
