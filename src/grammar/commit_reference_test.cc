/*
 * Checks parse_commit_reference on each textual form and on its single failure, so any change to
 * the splitting rules shows up here.
 */
#include "grammar/commit_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli::commit_reference {
namespace {

// An empty side is kept empty: the repository decides what it stands for.
TEST(CommitReference, ParsesEachForm) {
  // "..." is searched for anywhere before "..", so a..b...c splits at the three dots. A two-dot
  // text splits at its first "..", and only a right side of exactly "-" gives
  // RangeWithWorkingTree, unlike a...- or main..--. Spaces are kept.
  const std::vector<std::pair<std::string, CommitReference>> cases = {
      {"HEAD~1", Single{"HEAD~1"}},
      {"73", Single{"73"}},
      {"-", Single{"-"}},
      {" main ", Single{" main "}},
      {"main..feature", Range{"main", "feature"}},
      {"..feature", Range{"", "feature"}},
      {"main..", Range{"main", ""}},
      {"..", Range{"", ""}},
      {"a..b..c", Range{"a", "b..c"}},
      {"main...feature", MergeBaseRange{"main", "feature"}},
      {"...", MergeBaseRange{"", ""}},
      {"a...-", MergeBaseRange{"a", "-"}},
      {"a..b...c", MergeBaseRange{"a..b", "c"}},
      {"main..-", RangeWithWorkingTree{"main"}},
      {"..-", RangeWithWorkingTree{""}},
      {"main..--", Range{"main", "--"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_commit_reference(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, expected);
  }
}

TEST(CommitReference, EmptyTextIsTheOnlyFailure) {
  auto parsed = parse_commit_reference("");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(to_string(parsed.error()), "empty reference string");
}

}  // namespace
}  // namespace ombrel_cli::commit_reference
