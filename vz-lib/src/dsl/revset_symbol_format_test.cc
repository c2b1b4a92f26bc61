/*
 * Tests format_symbol and format_remote_symbol against exact expected texts, and checks quoted
 * renderings by round trip: each formatted name is parsed with revset_parser::parse_program, and
 * the string-literal value of the resulting node must equal the input.
 */
#include "vz_lib/revset_symbol_format.h"

#include <gtest/gtest.h>

#include "vz_lib/revset_parser.h"

namespace vz_lib::revset {
namespace {

TEST(FormatSymbol, BareOrQuoted) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"main", "main"},
      {"foo-bar", "foo-bar"},
      {"a/b", "a/b"},
      {"1.2.3", "1.2.3"},
      {"x*y", "x*y"},
      {"my branch", "\"my branch\""},
      {"", "\"\""},
      {"foo-", "\"foo-\""},
      {"a@b", "\"a@b\""},
      {"a:b", "\"a:b\""},
      {"q\"b\\s\tt", R"("q\"b\\s\tt")"},
      {"\x1b", R"("\x1b")"},
      {"\x7f\n\r", R"("\x7f\n\r")"},
      {"\xC2\x85", R"("\x85")"},
      {"\xC3\xA9 x", "\"\xC3\xA9 x\""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(format_symbol(name), want) << name;
  // The length argument keeps the embedded NUL; constructing from a bare char pointer would stop
  // at it.
  EXPECT_EQ(format_symbol(std::string("a\0b", 3)), R"("a\0b")");
}

TEST(FormatSymbol, ReadsBackAsTheSameName) {
  // Inputs cover C0 controls, DEL, both ends of the C1 range U+0080 to U+009F, U+00FF, a NUL, and
  // the quote and backslash.
  for (const std::string& name : {std::string("my branch"), std::string("\x01\x1b\x7f"),
                                  std::string("\xC2\x80\xC2\x9F\xC3\xBF"), std::string("a\0b", 3),
                                  std::string("\"\\")}) {
    auto node = revset_parser::parse_program(format_symbol(name));
    ASSERT_TRUE(node) << name;
    EXPECT_EQ(revset_parser::expect_string_literal("string", *node).value(), name);
  }
}

TEST(FormatSymbol, RemoteSymbols) {
  EXPECT_EQ(format_remote_symbol("main", "origin"), "main@origin");
  EXPECT_EQ(format_remote_symbol("my branch", "origin"), "\"my branch\"@origin");
}

}  // namespace
}  // namespace vz_lib::revset
