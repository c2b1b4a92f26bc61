/*
 * Checks the unified diff rendering of review bundles: the header lines for each status, renames,
 * binary files and the quoting of paths. bundle_of wraps a files array as {"compare": {"files":
 * …}}, the shape review_bundle_files expects.
 */
#include "ombrel/pr/review_bundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

json bundle_of(json files) { return json{{"compare", json{{"files", std::move(files)}}}}; }

// Status "renamed" renders as modified with rename lines, and its patch gains a final line feed.
// The empty patch of r.txt adds nothing. d.txt is deleted but named a/was.txt from
// previousFilename. i.png has no patch, so it gets the "Binary files" line. k.txt's null
// previous_filename keeps its previousFilename from being used.
TEST(ReviewBundleUnified, HeadersByStatus) {
  auto text = platform_review_bundle_to_unified_diff(bundle_of(json::array({
      json{{"filename", "new/x"}, {"previous_filename", "old/x"}, {"status", "renamed"}, {"patch", "@@ -1 +1 @@\n-a\n+b"}},
      json{{"filename", "n.txt"}, {"status", "added"}, {"patch", "@@ -0,0 +1 @@\n+n\n"}},
      json{{"filename", "r.txt"}, {"status", "removed"}, {"patch", ""}},
      json{{"filename", "d.txt"}, {"previousFilename", "was.txt"}, {"status", "deleted"}},
      json{{"filename", "i.png"}, {"binary", true}},
      json{{"filename", "k.txt"}, {"previous_filename", nullptr}, {"previousFilename", "z.txt"}},
  })));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text,
            "diff --git a/old/x b/new/x\n"
            "rename from old/x\n"
            "rename to new/x\n"
            "--- a/old/x\n"
            "+++ b/new/x\n"
            "@@ -1 +1 @@\n-a\n+b\n"
            "diff --git a/n.txt b/n.txt\n"
            "new file mode 100644\n"
            "--- /dev/null\n"
            "+++ b/n.txt\n"
            "@@ -0,0 +1 @@\n+n\n"
            "diff --git a/r.txt b/r.txt\n"
            "deleted file mode 100644\n"
            "--- a/r.txt\n"
            "+++ /dev/null\n"
            "diff --git a/was.txt b/d.txt\n"
            "deleted file mode 100644\n"
            "--- a/was.txt\n"
            "+++ /dev/null\n"
            "diff --git a/i.png b/i.png\n"
            "--- a/i.png\n"
            "+++ b/i.png\n"
            "Binary files a/i.png and b/i.png differ\n"
            "diff --git a/k.txt b/k.txt\n"
            "--- a/k.txt\n"
            "+++ b/k.txt\n");
}

// The line feed inside the new name is escaped within a quoted path, so "+++ b/etc" stays on the
// header line and never starts a line of its own. The quote in the old name is backslash-escaped,
// and the rename lines quote the bare paths the same way.
TEST(ReviewBundleUnified, PathsCannotForgePatchLines) {
  auto text = platform_review_bundle_to_unified_diff(
      bundle_of(json::array({json{{"filename", "x\n+++ b/etc"}, {"previous_filename", "o\"ld"}}})));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "diff --git \"a/o\\\"ld\" \"b/x\\n+++ b/etc\"\n"
            "rename from \"o\\\"ld\"\n"
            "rename to \"x\\n+++ b/etc\"\n"
            "--- \"a/o\\\"ld\"\n"
            "+++ \"b/x\\n+++ b/etc\"\n");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
