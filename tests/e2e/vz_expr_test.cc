// The expression-language driver, run as a real child process: whole outputs
// of each mode.
#include <gtest/gtest.h>

#include <string>

#include "common/process.h"
#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

// Runs the driver with ARGS after its path and INPUT on stdin. A failed launch counts as a test
// failure and yields an empty CapturedOutput, so later checks fail instead of crashing.
common::CapturedOutput run_vz_expr(std::vector<std::string> args, std::string input) {
  common::ProcessSpec spec;
  spec.argv = {VZ_EXPR_BINARY};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.stdin_bytes = std::move(input);
  auto out = common::run_captured(spec);
  EXPECT_TRUE(out.has_value());
  return out.value_or(common::CapturedOutput{});
}

TEST(VzExpr, RevsetLines) {
  // Each stdin line is parsed on its own. A valid line prints "ok" and a bad one prints a located
  // error block followed by a blank line. The run still exits 0.
  const auto out = run_vz_expr({"revset"}, "x | y\nx y\nx^\n");
  EXPECT_EQ(out.stdout_bytes,
            "ok\n"
            " --> 1:3\n  |\n1 | x y\n  |   ^---\n  |\n  = expected <EOI>, `|`, `&`, or `~`\n\n"
            " --> 1:2\n  |\n1 | x^\n  |  ^\n  |\n  = `^` is not a postfix operator\n\n");
  EXPECT_EQ(out.status.code, 0);
}

TEST(VzExpr, FilesetLinesWithTheirCauses) {
  // The last line has no trailing newline yet is still parsed. Errors can carry a chain of "caused
  // by" lines, as file:../up does with two.
  const auto out = run_vz_expr({"fileset"}, "src | glob:'*.rs'\nfoo:bar\nfile:../up\nalll()");
  EXPECT_EQ(out.stdout_bytes,
            "ok\n"
            " --> 1:1\n  |\n1 | foo:bar\n  | ^-----^\n  |\n  = Invalid file pattern\n"
            "caused by: Invalid file pattern kind `foo:`\n\n"
            " --> 1:1\n  |\n1 | file:../up\n  | ^--------^\n  |\n  = Invalid file pattern\n"
            "caused by: Path \"../up\" is not in the repo \".\"\n"
            "caused by: Invalid component \"..\" in repo-relative path \"../up\"\n\n"
            " --> 1:1\n  |\n1 | alll()\n  | ^--^\n  |\n  = Function `alll` doesn't exist\n\n");
  EXPECT_EQ(out.status.code, 0);
}

TEST(VzExpr, MatchSelectsInInputOrder) {
  // Only matching input lines are printed, in input order. Here src/x/a.rs, doc/old, README.md and
  // a//b are dropped.
  const auto out = run_vz_expr({"match", "(glob:'src/*.rs' | doc | file:README) ~ doc/old"},
                               "src/a.rs\nsrc/x/a.rs\ndoc/a.md\nREADME\ndoc/old\nREADME.md\na//b\n");
  EXPECT_EQ(out.stdout_bytes, "src/a.rs\ndoc/a.md\nREADME\n");
  EXPECT_EQ(out.status.code, 0);
}

TEST(VzExpr, LowerLinesWithWarnings) {
  // Without --workspace, `@` cannot be resolved. A deprecated call still yields "ok", but its
  // warning block comes first.
  const auto out = run_vz_expr({"lower"}, "a | b\n@\ndiff_contains(x)\n");
  EXPECT_EQ(out.stdout_bytes,
            "ok\n"
            " --> 1:1\n  |\n1 | @\n  | ^\n  |\n  = Cannot resolve `@` without workspace\n\n"
            "warning:  --> 1:1\n  |\n1 | diff_contains(x)\n  | ^-----------^\n  |\n"
            "  = diff_contains() is deprecated; use diff_lines() instead\n\nok\n");
  // With --workspace the same `@` lowers without error.
  EXPECT_EQ(run_vz_expr({"lower", "--workspace"}, "@ | files(src)\n").stdout_bytes, "ok\n");
}

TEST(VzExpr, ResolveInAScratchRepository) {
  const testing::TempDir dir;
  const auto bookmarks = dir.write("bookmarks", "main\nfeature/x\n");
  // The bookmarks file supplies the names that resolve. `mian` is unknown and fails, while
  // present(mian) lets its line pass.
  const auto out = run_vz_expr({"resolve", "--bookmarks", bookmarks.string()},
                               "main | feature/x..@\nmian\npresent(mian) & author(x)\n");
  EXPECT_EQ(out.stdout_bytes, "ok\nRevision `mian` doesn't exist\n\nok\n");
  EXPECT_EQ(out.status.code, 0);
  // Without --bookmarks no names are known, so `main` fails here.
  EXPECT_EQ(run_vz_expr({"resolve"}, "root() | @\nmain\n").stdout_bytes, "ok\nRevision `main` doesn't exist\n\n");
}

TEST(VzExpr, Misuse) {
  // Misuse exits 2: no mode, match without an expression, an unknown flag or an unreadable
  // bookmarks file.
  EXPECT_EQ(run_vz_expr({}, "").status.code, 2);
  EXPECT_EQ(run_vz_expr({"match"}, "").status.code, 2);
  EXPECT_EQ(run_vz_expr({"lower", "--bogus"}, "").status.code, 2);
  EXPECT_EQ(run_vz_expr({"resolve", "--bookmarks", "/nonexistent/file"}, "").status.code, 2);
  // A match expression that fails to parse also exits 2, with the parse error on stderr.
  const auto bad = run_vz_expr({"match", "a |"}, "a\n");
  EXPECT_EQ(bad.status.code, 2);
  EXPECT_NE(bad.stderr_bytes.find("expected `~` or <primary>"), std::string::npos);
}

}  // namespace
}  // namespace ombrel_cli
