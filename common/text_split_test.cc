/*
 * Table test of split_all over empty text, leading and trailing separators, multi-character
 * separators and an empty separator.
 */
#include "common/text_split.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TextSplitTest, PiecesBetweenSeparators) {
  struct Case {
    std::string text;
    std::string separator;
    std::vector<std::string_view> pieces;
  };
  // A leftover shorter than the separator stays whole: "a...b..c" at "..." keeps "b..c".
  const std::vector<Case> cases = {
      {"", "/", {""}},
      {"a", "/", {"a"}},
      {"a/b/c", "/", {"a", "b", "c"}},
      {"/a//b/", "/", {"", "a", "", "b", ""}},
      {"keyword.control.import", ".", {"keyword", "control", "import"}},
      {"a...b..c", "...", {"a", "b..c"}},
      {"a....b", "..", {"a", "", "b"}},
      {"a/b", "", {"a/b"}},
  };
  for (const Case& c : cases) {
    // The message names the failing text and separator, since every case runs inside this one
    // test.
    EXPECT_EQ(split_all(c.text, c.separator), c.pieces) << c.text << " at " << c.separator;
  }
}

}  // namespace
}  // namespace common
