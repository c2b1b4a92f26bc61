// The status line and the path shortener.
#include "viewer/render/footer.h"

#include <gtest/gtest.h>

#include "command/diff/theme.h"
#include "viewer/render/path_display.h"

namespace ombrel_cli::render {
namespace {

// The cases show truncate_path keeping a path that fits. Otherwise it shortens directory
// components to their first character, from the left, until the path fits (31 and 24). When even
// the initials form does not fit, it is cut to the budget with "..." (14), yet budgets 10 and 0
// give the initials form uncut. A leading "/" and empty components are dropped, and a cut that
// falls inside a multi-byte character backs off to the character before it.
TEST(TruncatePath, WorkedExamples) {
  struct Case {
    std::string_view path;
    std::size_t budget;
    std::string_view want;
  };
  const Case cases[] = {
      {"src/command/diff/render/footer.rs", 40, "src/command/diff/render/footer.rs"},
      {"src/command/diff/render/footer.rs", 31, "s/command/diff/render/footer.rs"},
      {"src/command/diff/render/footer.rs", 24, "s/c/d/render/footer.rs"},
      {"src/command/diff/render/footer.rs", 22, "s/c/d/render/footer.rs"},
      {"src/command/diff/render/footer.rs", 20, "s/c/d/r/footer.rs"},
      {"src/command/diff/render/footer.rs", 14, "s/c/d/r/foo..."},
      {"src/command/diff/render/footer.rs", 10, "s/c/d/r/footer.rs"},
      {"src/command/diff/render/footer.rs", 0, "s/c/d/r/footer.rs"},
      {"README.md", 8, "READM..."},
      {"README.md", 3, "..."},
      {"README.md", 0, "..."},
      {"héllo.txt", 5, "h..."},  // the cut falls inside "é"
      {"/abs/dir/file.txt", 14, "a/dir/file.txt"},
      {"/abs/dir/file.txt", 12, "a/d/file.txt"},
      {"a//b/file.txt", 12, "a/b/file.txt"},
      {"a//b/file.txt", 10, "a/b/fil..."},
      {"ééé/name.txt", 11, "é/name.txt"},
      {"ééé/name.txt", 10, "é/name..."},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_path(c.path, c.budget), c.want) << c.path << " " << c.budget;
}

class Footer : public ::testing::Test {
 protected:
  Footer() { theme::offer(Theme::defaults(ThemeMode::Dark)); }
  // Renders into a fresh one-row buffer of `width` and reads back each cell's symbol, so the
  // string has one symbol per column.
  std::string draw(const FooterContext& ctx, uint16_t width) {
    buf_ = term::Buffer(term::Rect{0, 0, width, 1});
    render_footer(buf_, buf_.area(), ctx);
    std::string out;
    for (uint16_t x = 0; x < width; ++x) out += buf_.at(x, 0).symbol;
    return out;
  }
  // File 2 is in viewed_, so the ✓ shows. Width 100 gives a 40-byte path budget, which the 33-byte
  // path fits whole.
  FooterContext base() {
    FooterContext c;
    c.path = "src/command/diff/render/footer.rs";
    c.label = "main..feature";
    c.viewed_files = &viewed_;
    c.search = &search_;
    c.file_index = 2;
    c.added_lines = 4;
    c.removed_lines = 1;
    c.hunk_count = 3;
    c.width = 100;
    return c;
  }
  const Theme& t() { return theme::get(); }

  term::Buffer buf_;
  std::set<std::size_t> viewed_{2};
  SearchState search_;
};

TEST_F(Footer, StatusModeWithALabel) {
  FooterContext c = base();
  c.current_hunk = 1;
  c.watching = true;
  EXPECT_EQ(draw(c, 100),
            "  main..feature  src/command/diff/render/footer.rs ✓ +4 -1 watching             (2/3 hunks)  ? help ");
  // Cell 0 is the leading space and cell 2 lies in the label badge. The path starts at 17, 51 is
  // the ✓, 53 and 56 start the counts, 60 lies inside " watching", and 90 lies in the 20-cell
  // right group that starts at 80.
  EXPECT_EQ(buf_.at(2, 0).style.bg, t().bar_bg);
  EXPECT_EQ(buf_.at(2, 0).style.fg, t().bar_accent);
  EXPECT_EQ(buf_.at(17, 0).style.fg, t().text_secondary);
  EXPECT_EQ(buf_.at(51, 0).style.fg, t().viewed);
  EXPECT_EQ(buf_.at(53, 0).style.fg, t().count_added);
  EXPECT_EQ(buf_.at(56, 0).style.fg, t().count_removed);
  EXPECT_EQ(buf_.at(60, 0).style.fg, t().footer_notice);
  EXPECT_EQ(buf_.at(90, 0).style.fg, t().text_muted);
  // At width 60 the budget is zero and one padding space is left before the right group; a single
  // hunk with no current one reads "(1 hunk)".
  c.current_hunk.reset();
  c.hunk_count = 1;
  c.watching = false;
  c.width = 60;  // no room for the path: initials and the name
  EXPECT_EQ(draw(c, 60), "  main..feature  s/c/d/r/footer.rs ✓ +4 -1 (1 hunk)  ? help ");
  // README.md has no directory to shorten, so a zero budget leaves only "...".
  c.hunk_count = 0;
  c.path = "README.md";
  EXPECT_EQ(draw(c, 60), "  main..feature  ... ✓ +4 -1              (0 hunks)  ? help ");
}

TEST_F(Footer, WatchModeLeftOffForWantOfAThread) {
  FooterContext c = base();
  c.watch_off_notice = kWatchThreadFailed;
  EXPECT_EQ(draw(c, 120),
            "  main..feature  src/command/diff/render/footer.rs ✓ +4 -1 watch mode off: could not start a thread"
            "   (3 hunks)  ? help ");
  EXPECT_EQ(buf_.at(60, 0).style.fg, t().footer_notice);
}

TEST_F(Footer, PullRequestBadges) {
  PrInfo pr;
  pr.base_ref = "main";
  pr.head_ref = "fix";
  pr.base_repo_owner = "acme";
  FooterContext c = base();
  c.pull_request = &pr;
  c.watching = true;  // no marker with a pull request
  // Cleared so that no ✓ follows the path. The first check has no head owner, so only the base
  // badge is qualified.
  viewed_.clear();
  EXPECT_EQ(draw(c, 100).substr(0, 60), "  acme:main  <-  fix  src/command/diff/render/footer.rs +4 -");
  pr.head_repo_owner = "acme";
  EXPECT_EQ(draw(c, 100).substr(0, 20), "  main  <-  fix  src");
  pr.head_repo_owner = "fork";
  EXPECT_EQ(draw(c, 100).substr(0, 30), "  acme:main  <-  fork:fix  src");
  // Cell 12 starts the " <- " arrow after the base badge in cells 1 to 11.
  EXPECT_EQ(buf_.at(12, 0).style.fg, t().text_muted);
}

TEST_F(Footer, SearchModes) {
  FooterContext c = base();
  // With a query the budget drops to 20, so the path is shortened to initials and the counts give
  // way to the search position. The right group is 28 cells, so it starts at cell 72 and cell 75
  // is inside "[2/4]".
  search_.query = "needle";
  search_.matches.resize(4);
  search_.current_match = 1;
  EXPECT_EQ(draw(c, 100), "  main..feature  s/c/d/r/footer.rs ✓                                    [2/4] /needle  n/N navigate ");
  EXPECT_EQ(buf_.at(75, 0).style.fg, t().annotation);
  search_.matches.clear();
  search_.current_match.reset();
  EXPECT_EQ(draw(c, 100).substr(60), "              [0/0] /needle  n/N navigate ");
  // While input is active the whole row is the prompt, padded to 20 cells. A 30-byte query leaves
  // no padding and is cut at the row's end.
  search_.input_active = true;
  search_.query = "ab";
  EXPECT_EQ(draw(c, 20), "/ab_                ");
  EXPECT_EQ(buf_.at(0, 0).style.fg, t().annotation);
  search_.query = std::string(30, 'x');
  EXPECT_EQ(draw(c, 20), "/" + std::string(19, 'x'));
}

}  // namespace
}  // namespace ombrel_cli::render
