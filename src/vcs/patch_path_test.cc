#include "vcs/patch_path.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(QuotePatchPath, QuotesWhatCouldBreakALineOrIsNotText) {
  struct Case {
    std::string_view prefix;
    std::string_view path;
    std::string_view written;
  };
  const Case cases[] = {
      {"a/", "src/main.cc", "a/src/main.cc"},
      {"", "caf\u00e9 x.txt", "caf\u00e9 x.txt"},
      {"b/", "a\nb", "\"b/a\\nb\""},
      {"a/", "say \"hi\"\\", "\"a/say \\\"hi\\\"\\\\\""},
      {"a/", "bell\a\x01\x7f", "\"a/bell\\a\\001\\177\""},
      // UTF-8 text beside a quote keeps its characters; bytes that are not
      // UTF-8 are written in octal, as git writes them, every one of them.
      {"a/", "\u00e9\"", "\"a/\u00e9\\\"\""},
      {"a/", "caf\xe9.txt", "\"a/caf\\351.txt\""},
      {"b/", "\xc3\xa9\xff", "\"b/\\303\\251\\377\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_patch_path(c.prefix, c.path), c.written) << c.path;
}

}  // namespace
}  // namespace ombrel_cli
