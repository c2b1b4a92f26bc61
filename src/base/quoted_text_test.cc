#include "base/quoted_text.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(QuotedTextTest, EscapesWhatWouldNotShow) {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"", R"("")"},
      {"north/tools#x", R"("north/tools#x")"},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {std::string_view("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x1b[31m", R"("\u{1b}[31m")"},
      {"x\u200by", R"("x\u{200b}y")"},          // zero-width space: a format character
      {"a\u00a0b", R"("a\u{a0}b")"},            // no-break space
      {"caf\u00e9 \u65e5\u672c", "\"caf\u00e9 \u65e5\u672c\""},
      {"\u0301e", R"("\u{301}e")"},              // a leading combining mark
      {"e\u0301", "\"e\u0301\""},                // one that follows its letter
      {"ok\xff", R"("ok\x{ff}")"},
      {"it's", R"("it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace ombrel_cli
