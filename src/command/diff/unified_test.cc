/*
 * Checks append_unified_file against exact expected text for each case in a table, and
 * render_unified for file order and for no files at all; FileDiff records are built with only the
 * fields the cases need.
 */
#include "command/diff/unified.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrel_cli {
namespace {

// Builds a FileDiff whose status and binary flag are given explicitly rather than derived from the
// texts.
FileDiff file(const char* path, std::string old_text, std::string new_text, FileStatus status,
              bool binary = false) {
  FileDiff f;
  f.path = path;
  f.old_content = std::move(old_text);
  f.new_content = std::move(new_text);
  f.is_binary = binary;
  f.status = status;
  return f;
}

// `f` with the bytes its texts were decoded from.
FileDiff with_bytes(FileDiff f, std::optional<std::string> old_bytes, std::optional<std::string> new_bytes) {
  // The non-UTF-8 cases rely on these bytes differing where the decoded texts are equal: the
  // expected hunk then shows a removed and an added line that read the same.
  f.old_bytes = std::move(old_bytes);
  f.new_bytes = std::move(new_bytes);
  return f;
}

// Lines from `from` to `to` inclusive, each its number and a line feed: numbered_range(1, 3) is
// "1\n2\n3\n".
std::string numbered_range(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "\n";
  return out;
}

TEST(Unified, Table) {
  struct Case {
    const char* name;
    FileDiff input;
    std::string want;
  } cases[] = {
      {"added file",
       file("n.txt", "", "a\nb\n", FileStatus::Added),
       "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n"
       "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"added one-line file",
       file("n.txt", "", "a\n", FileStatus::Added),
       "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n"
       "@@ -0,0 +1 @@\n+a\n"},
      {"deleted file",
       file("d.txt", "a\nb\n", "", FileStatus::Deleted),
       "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n"
       "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"added empty file",
       file("e", "", "", FileStatus::Added),
       "diff --git a/e b/e\nnew file mode 100644\n"},
      {"unchanged texts",
       file("same", "x\n", "x\n", FileStatus::Modified),
       "diff --git a/same b/same\n"},
      {"binary added",
       file("b.bin", "", std::string("\0x", 2), FileStatus::Added, true),
       "diff --git a/b.bin b/b.bin\nBinary files a/b.bin and b/b.bin differ\n"},
      {"no final newline",
       file("f", "a\nb", "a\nc", FileStatus::Modified),
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n"
       "+c\n\\ No newline at end of file\n"},
      {"newline added at end",
       file("f", "a", "a\n", FileStatus::Modified),
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n"},
      {"crlf lines keep their carriage returns",
       file("w", "a\r\nb\r\n", "a\r\nc\r\n", FileStatus::Modified),
       "diff --git a/w b/w\n--- a/w\n+++ b/w\n@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
      {"last line ending in a lone carriage return",
       file("r", "a\r", "b\r", FileStatus::Modified),
       "diff --git a/r b/r\n--- a/r\n+++ b/r\n@@ -1 +1 @@\n-a\r\n\\ No newline at end of file\n"
       "+b\r\n\\ No newline at end of file\n"},
      {"context is three lines",
       file("c", numbered_range(1, 10), numbered_range(1, 4) + "X\n" + numbered_range(6, 10), FileStatus::Modified),
       "diff --git a/c b/c\n--- a/c\n+++ b/c\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
      {"changes six lines apart share a hunk",
       file("c", numbered_range(1, 8), "X\n" + numbered_range(2, 7) + "Y\n", FileStatus::Modified),
       "diff --git a/c b/c\n--- a/c\n+++ b/c\n@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
      {"changes seven lines apart make two hunks",
       file("c", numbered_range(1, 9), "X\n" + numbered_range(2, 8) + "Y\n", FileStatus::Modified),
       "diff --git a/c b/c\n--- a/c\n+++ b/c\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n"
       "@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+Y\n"},
      {"pure insertion in the middle",
       file("c", "a\nb\n", "a\nX\nb\n", FileStatus::Modified),
       "diff --git a/c b/c\n--- a/c\n+++ b/c\n@@ -1,2 +1,3 @@\n a\n+X\n b\n"},
      {"paths with control characters are quoted",
       file("a\tb\n\"c\\", "x\n", "y\n", FileStatus::Modified),
       "diff --git \"a/a\\tb\\n\\\"c\\\\\" \"b/a\\tb\\n\\\"c\\\\\"\n"
       "--- \"a/a\\tb\\n\\\"c\\\\\"\n+++ \"b/a\\tb\\n\\\"c\\\\\"\n@@ -1 +1 @@\n-x\n+y\n"},
      {"lines that are not UTF-8 are diffed as bytes, written decoded",
       with_bytes(file("l", "caf\xef\xbf\xbd\nok\n", "caf\xef\xbf\xbd\nok\n", FileStatus::Modified),
                  "caf\xe9\nok\n", "caf\xe8\nok\n"),
       "diff --git a/l b/l\n--- a/l\n+++ b/l\n@@ -1,2 +1,2 @@\n-caf\xef\xbf\xbd\n+caf\xef\xbf\xbd\n ok\n"},
      {"a line that is not UTF-8 as context keeps its place",
       with_bytes(file("l", "a\n\xef\xbf\xbd\r\nb", "a\n\xef\xbf\xbd\r\nc", FileStatus::Modified),
                  "a\n\xff\r\nb", "a\n\xff\r\nc"),
       "diff --git a/l b/l\n--- a/l\n+++ b/l\n@@ -1,3 +1,3 @@\n a\n \xef\xbf\xbd\r\n-b\n"
       "\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"modified from empty",
       file("c", "", "a\n", FileStatus::Modified),
       "diff --git a/c b/c\n--- a/c\n+++ b/c\n@@ -0,0 +1 @@\n+a\n"},
  };
  // A fresh string for each case, since append_unified_file appends to what it is given.
  for (const Case& c : cases) {
    std::string out;
    append_unified_file(out, c.input);
    // On failure the message names the case, as the loop sets no SCOPED_TRACE.
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Unified, FilesInOrderAndNothingForNoFiles) {
  EXPECT_EQ(render_unified({}), "");
  const std::vector<FileDiff> files = {file("b", "", "x\n", FileStatus::Added),
                                       file("a", "y\n", "", FileStatus::Deleted)};
  const std::string out = render_unified(files);
  // Sections keep the input order, b before a, rather than being sorted by path.
  EXPECT_LT(out.find("a/b b/b"), out.find("a/a b/a"));
}

}  // namespace
}  // namespace ombrel_cli
