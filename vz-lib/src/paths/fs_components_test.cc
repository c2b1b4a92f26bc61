/*
 * Checks relative_path with a table of absolute, relative and empty inputs, including repeated and
 * trailing separators and a "." inside a path, by comparing the native string.
 */
#include "paths/fs_components.h"

#include <gtest/gtest.h>

namespace vz_lib {
namespace {

TEST(RelativePathTest, Table) {
  struct Case {
    const char* from;
    const char* to;
    const char* want;
  };
  const Case cases[] = {
      {"/w", "/w", "."},          {"/w", "/w/a/b", "a/b"},   {"/w/a", "/w/b/c", "../b/c"},
      {"/w/a/b", "/w", "../.."},  {"/w", "x", "x"},          {"/w/a", "/w", ".."},
      {"/a", "/b", "../b"},       {"", "a/b", "a/b"},        {"/w//a/", "/w/a/./b", "b"},
      {"a/b", "a/c", "../c"},     {"/w/src", "/w/src", "."},
  };
  for (const auto& c : cases) {
    // The streamed pair names the failing case in the message.
    EXPECT_EQ(relative_path(c.from, c.to).native(), c.want) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace vz_lib
