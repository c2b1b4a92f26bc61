#include "markdown/top_level_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli::markdown {
namespace {

TEST(TopLevelParts, CutsBeforeLinesThatOnlyStartABlockAtTheTop) {
  struct Case {
    std::string text;
    size_t min_bytes;
    std::vector<std::string_view> parts;
  };
  const Case cases[] = {
      {"a\n\nb\n\n- c\n\nd", 1, {"a\n\n", "b\n\n- c\n\n", "d"}},
      {"a\n\nb\n\nc", 4, {"a\n\nb\n\n", "c"}},
      {"a\n\nb", 10, {"a\n\nb"}},
      // Items, their continuations, quotes and ordered items go on.
      {"- a\n\n  b\n\n> q\n\n1. x\n\n    code\n\nz", 1, {"- a\n\n  b\n\n> q\n\n1. x\n\n    code\n\n", "z"}},
      {"a\nb\n# c\n\n# d", 1, {"a\nb\n# c\n\n", "# d"}},
      // Fenced code keeps its blank lines.
      {"```\na\n\nb\n```\n\n~~~~\nc\n\n~~~\nd\n\n~~~~\n\ne", 1, {"```\na\n\nb\n```\n\n", "~~~~\nc\n\n~~~\nd\n\n~~~~\n\n", "e"}},
      // A fence further in may stand in a list: no more cuts.
      {"a\n\nb\n\n  ```\n\nc\n\nd", 1, {"a\n\n", "b\n\n  ```\n\nc\n\nd"}},
      // What reaches across blocks keeps the text whole.
      {"a\n\n[x]: /u\n\nb", 1, {"a\n\n[x]: /u\n\nb"}},
      {"a[^1]\n\nb", 1, {"a[^1]\n\nb"}},
      {"a\n\n<!--\n\nb\n-->", 1, {"a\n\n<!--\n\nb\n-->"}},
      {"a\r\n\r\nb", 1, {"a\r\n\r\nb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_level_parts(c.text, c.min_bytes), c.parts) << c.text;
  }
}

}  // namespace
}  // namespace ombrel_cli::markdown
