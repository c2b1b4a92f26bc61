/*
 * Checks is_valid_utf8 and to_lossy_utf8 together against one table of byte strings, each listed
 * with its expected validity and its expected lossy form.
 */
#include "util/text_util.h"

#include <gtest/gtest.h>

namespace vz_lib {
namespace {

TEST(TextUtilTest, ValidityAndLossyFormOfByteStrings) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // The sequence to_lossy_utf8 puts in place of each maximal ill-formed subsequence: a truncated
  // sequence at the end gets one, a surrogate's three bytes get three.
  const std::string bad = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain ascii\n", true, "plain ascii\n"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xC3\xA9 first", true, "\xC3\xA9 first"},
      {"a\xFF" "b", false, "a" + bad + "b"},
      {"ab\xE2\x82", false, "ab" + bad},
      {"\xED\xA0\x80x", false, bad + bad + bad + "x"},  // a surrogate
      {"ok \xF0\x9F\x98\x80 \xC0\xAF", false, "ok \xF0\x9F\x98\x80 " + bad + bad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace vz_lib
