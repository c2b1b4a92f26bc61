/*
 * Table test of expand_tabs: tab stops, a two-byte character counted as one column, width 0, and
 * text with no tabs.
 */
#include "command/diff/expand_tabs.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(ExpandTabs, Table) {
  struct Case {
    const char* text;
    unsigned width;
    const char* want;
  } cases[] = {
      {"a\tb", 4, "a   b"},
      {"\t", 4, "    "},
      {"\xc3\xa9\tx", 4, "\xc3\xa9   x"},  // é is one column
      {"abcd\te", 4, "abcd    e"},
      {"a\t\tb", 2, "a   b"},
      {"a\tb", 0, "ab"},
      {"no tabs", 4, "no tabs"},
      {"", 4, ""},
  };
  // The case's text is printed on failure to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(expand_tabs(c.text, c.width), c.want) << c.text;
}

}  // namespace
}  // namespace ombrel_cli
