/*
 * Checks the percent-encoders of http/encode.h against tables of inputs and expected outputs:
 * encode_segment for one path segment, append_form_component for one form-encoded part, and
 * append_form_pair for name=value pairs joined into a query.
 */
#include "http/encode.h"

#include <gtest/gtest.h>

namespace ombrel_cli::http {
namespace {

// Bytes are escaped one at a time, so the two-byte UTF-8 letter becomes two escapes, while '.' and
// '..' pass unchanged.
TEST(EncodeSegment, KeepsUnreservedAndEscapesEveryOtherByteInUpperCase) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"v1.2~x_y-z", "v1.2~x_y-z"},
      {"100%", "100%25"},
      {"é", "%C3%A9"},
      {"a?b#c&d=e+f", "a%3Fb%23c%26d%3De%2Bf"},
      {"..", ".."},
      {"", ""},
  };
  // The input is streamed on failure so that the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(encode_segment(c.in), c.out) << c.in;
}

TEST(FormComponent, KeepsFormSafeBytesAndTurnsSpaceIntoPlus) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a b&c", "a+b%26c"},
      {"*-._", "*-._"},
      {"~", "%7E"},
      {"é", "%C3%A9"},
      {"a=b+c", "a%3Db%2Bc"},
      {"/?#%", "%2F%3F%23%25"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_form_component(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(FormPair, SeparatesPairsWithAmpersand) {
  std::string query;
  append_form_pair(query, "q", "a b");
  // An empty value still leaves its '=' behind, giving "state=".
  append_form_pair(query, "state", "");
  EXPECT_EQ(query, "q=a+b&state=");
}

}  // namespace
}  // namespace ombrel_cli::http
