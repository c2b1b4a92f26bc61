#include "output/markdown_output.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(MarkdownWidth, FourFifthsButAtLeastTwenty) {
  EXPECT_EQ(markdown_width(true, 100), 80u);
  EXPECT_EQ(markdown_width(true, 10), 20u);
  EXPECT_EQ(markdown_width(true, 2), 20u);
  EXPECT_EQ(markdown_width(true, 1), 120u);
  EXPECT_EQ(markdown_width(true, std::nullopt), 120u);
  EXPECT_EQ(markdown_width(false, 100), 120u);
}

TEST(MarkdownOutputText, RawWithoutColour) {
  // Pipes and files get the bytes as written, plus the final line feed.
  EXPECT_EQ(markdown_output_text("", false, false, 80, false), "\n");
  EXPECT_EQ(markdown_output_text("# T\n\n*x*", false, false, 80, false), "# T\n\n*x*\n");
  EXPECT_EQ(markdown_output_text("ends\n", false, false, 80, false), "ends\n");
  EXPECT_EQ(markdown_output_text("a\x1b[2J\r\n", false, false, 80, false), "a\x1b[2J\r\n");
  // A terminal never receives control characters from the text.
  EXPECT_EQ(markdown_output_text("a\x1b[2J\r\nb\rc", false, true, 80, false), "a\u241B[2J\r\nb\u240Dc\n");
}

TEST(MarkdownOutputText, RenderedWithColour) {
  EXPECT_EQ(markdown_output_text("", true, true, 80, false), "\n");
  EXPECT_EQ(markdown_output_text("# T", true, true, 80, false), "\x1b[38;5;14m\x1b[1mT\x1b[0m\n");
  EXPECT_EQ(markdown_output_text("# T", true, true, 80, true), "\x1b[38;5;4m\x1b[1mT\x1b[0m\n");
}

}  // namespace
}  // namespace ombrel_cli
