/*
 * Checks build_file_tree against expected rows written as short strings. A table of path lists
 * covers ordering, the folding of single-directory chains, row names and depths; a second test
 * checks that a file row copies its input status.
 */
#include "viewer/file_tree.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// Fills only path and status, the fields build_file_tree reads.
FileDiff tree_file(const char* path, FileStatus status = FileStatus::Modified) {
  FileDiff f;
  f.path = path;
  f.status = status;
  return f;
}

std::vector<FileDiff> files(std::initializer_list<const char*> paths) {
  std::vector<FileDiff> out;
  for (const char* p : paths) out.push_back(tree_file(p));
  return out;
}

// Rows as "D name path depth" and "F name path index depth".
std::vector<std::string> describe_rows(const std::vector<SidebarItem>& rows) {
  std::vector<std::string> out;
  for (const SidebarItem& row : rows) {
    if (const auto* d = std::get_if<SidebarDirectory>(&row)) {
      out.push_back("D " + d->name + " " + d->path + " " + std::to_string(d->depth));
    } else {
      // A row that is not a directory is a file, so std::get cannot throw here.
      const auto& f = std::get<SidebarFile>(row);
      out.push_back("F " + f.name + " " + f.path + " " + std::to_string(f.file_index) + " " +
                    std::to_string(f.depth));
    }
  }
  return out;
}

// File indexes in the expected rows are input positions: "src/a.rs" keeps index 2 though it is the
// first file row, because it sorts before "src/a/b.rs" ('.' is below '/').
TEST(BuildFileTree, Table) {
  struct Case {
    std::vector<FileDiff> input;
    std::vector<std::string> want;
  } cases[] = {
      {files({}), {}},
      {files({"README"}), {"F README README 0 0"}},
      {files({"a/x", "a/y"}), {"D a a 0", "F x a/x 0 1", "F y a/y 1 1"}},
      {files({"a/b/c/d.txt"}), {"D a/b/c a/b/c 0", "F d.txt a/b/c/d.txt 0 1"}},
      {files({"src/c.rs", "src/a/b.rs", "src/a.rs"}),
       {"D src src 0", "F a.rs src/a.rs 2 1", "D a src/a 1", "F b.rs src/a/b.rs 1 2",
        "F c.rs src/c.rs 0 1"}},
      {files({"a/b/c/x.rs", "a/b/y.rs"}),
       {"D a/b a/b 0", "D c a/b/c 1", "F x.rs a/b/c/x.rs 0 2", "F y.rs a/b/y.rs 1 1"}},
      // Byte order: upper case first; "-" and "." sort before "/".
      {files({"a.txt", "B.txt"}), {"F B.txt B.txt 1 0", "F a.txt a.txt 0 0"}},
      {files({"src/a/x.rs", "src/a-b.rs"}),
       {"D src src 0", "F a-b.rs src/a-b.rs 1 1", "D a src/a 1", "F x.rs src/a/x.rs 0 2"}},
      // A folded chain keeps its inner "/" in the row name.
      {files({"app/components/button/b.tsx", "app/main.ts"}),
       {"D app app 0", "D components/button app/components/button 1",
        "F b.tsx app/components/button/b.tsx 0 2", "F main.ts app/main.ts 1 1"}},
  };
  // Each case compares the whole row list, so order, names, paths, indexes and depths must all
  // match.
  for (const Case& c : cases) EXPECT_EQ(describe_rows(build_file_tree(c.input)), c.want);
}

TEST(BuildFileTree, CopiesStatus) {
  std::vector<FileDiff> in = {tree_file("d/new.txt", FileStatus::Added)};
  const auto rows = build_file_tree(in);
  // One directory row for "d", then the file row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<SidebarFile>(rows[1]).status, FileStatus::Added);
}

}  // namespace
}  // namespace ombrel_cli
