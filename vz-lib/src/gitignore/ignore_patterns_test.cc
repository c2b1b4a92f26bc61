#include "gitignore/ignore_patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace vz_lib::gitignore {
namespace {

struct GlobCase {
  std::string_view glob;
  std::string_view path;
  bool matches;
};

TEST(GlobMatches, Table) {
  const GlobCase cases[] = {
      {"*.c", "a.c", true},
      {"*.c", "dir/a.c", false},  // a star stops at '/'
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcb", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[[:digit:]]*", "7up", true},
      {"[]]", "]", true},
      {"[abc", "a", false},  // an unclosed class matches nothing
      {"x[/]y", "x/y", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\", "a", false},
      {"**", "a/b/c", true},
      {"**/x", "x", true},
      {"**/x", "a/b/x", true},
      {"a/**/z", "a/z", true},
      {"a/**/z", "a/b/c/z", true},
      {"a/**/z", "a/b/c/y", false},
      {"a/**", "a/b", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"a/**b", "a/xb", true},  // not alone between separators: a plain star
      {"a/**b", "a/x/b", false},
      {"**/m/**/n", "m/n", true},
      {"**/m/**/n", "p/m/q/r/n", true},
      {"**/m/**/n", "p/m/q/r/o", false},
      {"a\\/b", "a/b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.glob, c.path), c.matches) << c.glob << " against " << c.path;
  }
}

// Patterns whose matching would take astronomically long if every star
// retried every split of the rest: these must answer at once.
TEST(GlobMatches, ManyStarsDoNotExplode) {
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  const std::string as(200, 'a');
  EXPECT_FALSE(glob_matches(stars + "b", as));
  EXPECT_TRUE(glob_matches(stars, as));

  std::string deep_glob;
  std::string deep_path;
  for (int i = 0; i < 40; ++i) {
    deep_glob += "**/a/";
    deep_path += "a/";
  }
  deep_path += deep_path;
  EXPECT_FALSE(glob_matches(deep_glob + "b", deep_path + "c"));
  EXPECT_TRUE(glob_matches(deep_glob + "**", deep_path + "c"));
}

}  // namespace
}  // namespace vz_lib::gitignore
