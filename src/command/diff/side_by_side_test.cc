#include "command/diff/side_by_side.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// Rows as "K old# old | new# new", K one of = - + ~ and "*" when the row
// carries word emphasis.
std::vector<std::string> show(const std::vector<DiffLine>& rows) {
  std::vector<std::string> out;
  for (const DiffLine& r : rows) {
    static constexpr const char* kKinds[] = {"=", "-", "+", "~"};
    std::string s = kKinds[static_cast<int>(r.change_type)];
    if (r.old_segments) s += "*";
    s += " ";
    s += r.old_line ? std::to_string(r.old_line->number) + ":" + r.old_line->text : ".";
    s += " | ";
    s += r.new_line ? std::to_string(r.new_line->number) + ":" + r.new_line->text : ".";
    out.push_back(s);
  }
  return out;
}

TEST(SideBySide, Table) {
  struct Case {
    const char* old_text;
    const char* new_text;
    std::vector<std::string> want;
  } cases[] = {
      {"", "", {}},
      {"", "a\nb\nc\n", {"+ . | 1:a", "+ . | 2:b", "+ . | 3:c"}},
      {"a\nb\n", "", {"- 1:a | .", "- 2:b | ."}},
      {"let x = 1;\n", "let x = 2;\n", {"~* 1:let x = 1; | 1:let x = 2;"}},
      {"same\nold one\n", "same\nnew two\n", {"= 1:same | 1:same", "~ 2:old one | 2:new two"}},
      // Three deletions and one insertion: one paired row, then two removed.
      {"k\na1\na2\na3\nk\n", "k\nb1\nk\n",
       {"= 1:k | 1:k", "~ 2:a1 | 2:b1", "- 3:a2 | .", "- 4:a3 | .", "= 5:k | 3:k"}},
      {"k\na1\n", "k\nb1\nb2\nb3\n", {"= 1:k | 1:k", "~ 2:a1 | 2:b1", "+ . | 3:b2", "+ . | 4:b3"}},
      // Trailing blanks differ: unequal lines with equal display texts.
      {"x  \n", "x\n", {"~* 1:x | 1:x"}},
      // Tabs expand; "\r\n" and a lone "\r" end lines.
      {"a\tb\r\nz\r", "a\tb\r\nz\r", {"= 1:a   b | 1:a   b", "= 2:z | 2:z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(compute_side_by_side(c.old_text, c.new_text, 4)), c.want) << c.old_text;
  }
}

TEST(SideBySide, SegmentsHoldExpandedText) {
  auto rows = compute_side_by_side("a\tb = 1\n", "a\tb = 2\n", 4);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].new_segments.has_value());
  std::string joined;
  for (const auto& s : *rows[0].new_segments) joined += s.text;
  EXPECT_EQ(joined, "a   b = 2");
}

// Lines whose bytes are not UTF-8 decode alike ("caf\xe9" and "caf\xe8"
// both show as "caf\uFFFD") and still differ: the rows follow the bytes.
TEST(SideBySide, LinesThatDecodeAlikeAreComparedByTheirBytes) {
  FileDiff file;
  file.old_bytes = "same\ncaf\xe9\nend\r\n";
  file.new_bytes = "same\ncaf\xe8\nend\r\n";
  file.old_content = "same\ncaf\uFFFD\nend\r\n";
  file.new_content = file.old_content;
  EXPECT_EQ(show(compute_file_rows(file, 4)),
            (std::vector<std::string>{"= 1:same | 1:same", "~* 2:caf\uFFFD | 2:caf\uFFFD", "= 3:end | 3:end"}));

  // One side UTF-8, the other not: only the lines that differ in bytes.
  file.new_bytes.reset();
  file.new_content = "same\ncaf\u00e9\nend\r\n";
  EXPECT_EQ(show(compute_file_rows(file, 4)),
            (std::vector<std::string>{"= 1:same | 1:same", "~ 2:caf\uFFFD | 2:caf\u00e9", "= 3:end | 3:end"}));
}

TEST(CountAddedRemoved, Table) {
  EXPECT_EQ(count_added_removed("", ""), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_EQ(count_added_removed("", "a\nb\nc\n"), std::make_pair(size_t{3}, size_t{0}));
  EXPECT_EQ(count_added_removed("a\nb\nc\n", "a\nx\nc\ny\n"), std::make_pair(size_t{2}, size_t{1}));
}

}  // namespace
}  // namespace ombrel_cli
