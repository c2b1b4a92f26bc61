// The boxed dialogs and the search view drawn into in-memory buffers.
#include <gtest/gtest.h>

#include "command/diff/theme.h"
#include "support/thread_limit.h"
#include "viewer/files_for_tests.h"
#include "viewer/modal.h"
#include "viewer/render/global_search_view.h"
#include "viewer/render/modal_layout.h"

namespace ombrel_cli {
namespace {

// Joins the symbols of up to n cells from column x on row y and trims trailing spaces, so a blank
// row compares equal to an empty string.
std::string row_text_at(const term::Buffer& buf, uint16_t y, uint16_t x = 0, uint16_t n = 65535) {
  std::string out;
  for (uint16_t i = x; i < buf.area().width && i < x + n; ++i) out += buf.at(i, y).symbol;
  while (out.ends_with(' ')) out.pop_back();
  return out;
}

// Returns every row of the buffer, top to bottom, in the trimmed form that row_text_at gives.
std::vector<std::string> screen(const term::Buffer& buf) {
  std::vector<std::string> out;
  for (uint16_t y = 0; y < buf.area().height; ++y) out.push_back(row_text_at(buf, y));
  return out;
}

class ModalView : public ::testing::Test {
 protected:
  // Each test starts with the dark default theme offered. t() reads back the theme that the
  // drawing code sees.
  ModalView() { theme::offer(Theme::defaults(ThemeMode::Dark)); }
  const Theme& t() { return theme::get(); }
  // Draws into a fresh w x h buffer at the origin, so dialog_box's offsets are screen columns and
  // rows.
  term::Buffer draw(const Modal& m, uint16_t w, uint16_t h) {
    term::Buffer buf(term::Rect{0, 0, w, h});
    m.render(buf, buf.area());
    return buf;
  }
};

std::vector<FilePickerItem> items(std::size_t n) {
  std::vector<FilePickerItem> out;
  // Builds items named f0.rs upward, all with the modified status. The item with i equal to 1 is
  // the only one marked viewed.
  for (std::size_t i = 0; i < n; ++i) out.push_back({"f" + std::to_string(i) + ".rs", i, i == 1, FileStatus::Modified});
  return out;
}

TEST_F(ModalView, BoxGeometry) {
  struct Case {
    Modal modal;
    uint16_t w, h;
    term::Rect want;
  };
  // Setting export_input opens the prompt, which adds 2 rows. On 200 x 50 that gives min(40, 1 + 4
  // + 2) = 7, raised to the minimum of 8. The width is min(196, 100) = 100, so the box is centred
  // at (50, 21).
  Modal with_prompt = Modal::annotations("Annotations", {"a | b | c"}, {Annotation{}});
  std::get<AnnotationsDialog>(with_prompt.dialog).export_input = "x";
  // Three files give min(19, 8) = 8 rows, centred at y 8. The keybindings box is min(76, 60) = 60
  // wide at x 10. "one\r\n" is one line, so its box is 6 rows at y 9. A screen 4 wide leaves W - 4
  // = 0 columns, placed at x 2.
  Case cases[] = {
      {Modal::file_picker("Find File", items(3)), 80, 24, {2, 8, 76, 8}},
      {Modal::file_picker("Find File", items(40)), 80, 24, {2, 2, 76, 19}},
      {Modal::keybindings("Keybindings", {{"G", {{"a", "b"}}}}), 80, 24, {10, 8, 60, 7}},
      {Modal::confirm("Send annotations", "one\n\ntwo"), 80, 24, {2, 8, 76, 8}},
      {Modal::confirm("Send annotations", "one\r\n"), 80, 24, {2, 9, 76, 6}},
      {Modal::annotations("Annotations", {"a | b | c"}, {Annotation{}}), 80, 24, {2, 8, 76, 8}},
      {std::move(with_prompt), 200, 50, {50, 21, 100, 8}},
      {Modal::file_picker("Find File", items(3)), 4, 24, {2, 8, 0, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog_box(c.modal, c.w, c.h), c.want) << c.w << "x" << c.h;
  // A box of no width draws nothing.
  term::Buffer buf = draw(Modal::file_picker("Find File", items(3)), 4, 24);
  // The whole buffer equals a fresh blank one, so not even the frame's corners were written.
  EXPECT_EQ(buf, term::Buffer(term::Rect{0, 0, 4, 24}));
}

TEST_F(ModalView, ScrollThumbAndAnnotationWidths) {
  // With T = 10 over 30 lines, M = 19 and D = 29, so the thumb is 3 long and its start runs from 0
  // to 7. A scroll past M is clamped to 19 and also lands at 7.
  EXPECT_EQ(scroll_thumb(10, 30, 0), (ScrollThumb{0, 3}));
  EXPECT_EQ(scroll_thumb(10, 30, 19), (ScrollThumb{7, 3}));
  EXPECT_EQ(scroll_thumb(10, 30, 500), (ScrollThumb{7, 3}));
  // One spare line (11 lines over 10 rows) or 7 lines over 6 rows gives M = 0 and D = T, so the
  // thumb fills the bar.
  EXPECT_EQ(scroll_thumb(10, 11, 1), (ScrollThumb{0, 10}));
  EXPECT_EQ(scroll_thumb(6, 7, 1), (ScrollThumb{0, 6}));
  EXPECT_EQ(annotation_row_widths(90, 5), (AnnotationRowWidths{35, 44}));
  // Width 40 gives avail 29. 29 * 45 / 100 = 13 is raised to 20, then cut to 29 - 20 = 9. Width 5
  // with a 5-byte time leaves avail 0, so both widths are 0.
  EXPECT_EQ(annotation_row_widths(40, 5), (AnnotationRowWidths{9, 20}));
  EXPECT_EQ(annotation_row_widths(30, 5), (AnnotationRowWidths{0, 19}));
  EXPECT_EQ(annotation_row_widths(5, 5), (AnnotationRowWidths{0, 0}));
  // Only the first two separators split the preview; the time keeps the rest, later separators
  // included.
  const AnnotationRowParts p = split_annotation_preview("a.rs:L3 [new] | text | with | bars");
  EXPECT_EQ(p.location, "a.rs:L3 [new]");
  EXPECT_EQ(p.text, "text");
  EXPECT_EQ(p.time, "with | bars");
}

TEST_F(ModalView, FilePickerFrame) {
  // 12 items give min(12, 15) + 5 = 17, capped by p80 = 12. The 10 inner rows hold the query, an
  // empty row and 8 list rows, and selected 11 makes first_row(11, 8) = 4.
  Modal m = Modal::file_picker("Find File", items(12));
  auto& d = std::get<FilePickerDialog>(m.dialog);
  d.query = "f";
  d.selected = 11;
  term::Buffer buf = draw(m, 60, 16);
  // 60x16: box 56 wide, p80 = 12 high, at (2, 2); a list of 8 rows ending
  // at the selected one.
  const std::vector<std::string> want{
      "",
      "",
      "  ╭ Find File ───────────────────────────────────────────╮",
      "  │> f_                                                  │",
      "  │                                                      │",
      "  │   M f4.rs                                            │",
      "  │   M f5.rs                                            │",
      "  │   M f6.rs                                            │",
      "  │   M f7.rs                                            │",
      "  │   M f8.rs                                            │",
      "  │   M f9.rs                                            │",
      "  │   M f10.rs                                           │",
      "  │   M f11.rs                                           │",
      "  ╰──────────────────────────────────────────────────────╯",
      "",
      "",
  };
  EXPECT_EQ(screen(buf), want);
  // Row 12 is the selected f11.rs. The mark at column 3 and the path starting at column 8 share
  // the selected background; column 14 lies past the end of the path.
  EXPECT_EQ(buf.at(3, 12).style.bg, t().selected_bg);
  EXPECT_EQ(buf.at(12, 12).style.bg, t().selected_bg);
  EXPECT_EQ(buf.at(14, 12).style.bg, term::Color{});  // only the text is coloured
  // Column 6 of row 11 is the status letter of an unselected row, drawn in the modified colour.
  EXPECT_EQ(buf.at(6, 11).style.fg, t().status_modified);
  // This is the first letter of the title, bold in the focused border colour.
  EXPECT_EQ(buf.at(4, 2).style.fg, t().border_focused);
  EXPECT_EQ(buf.at(4, 2).style.modifiers, term::kBold);
  // With f0.rs selected, row 6 holds f1.rs, the only viewed item. Its check mark at column 4 is
  // drawn in the viewed colour.
  d.selected = 0;
  d.query.clear();
  buf = draw(m, 60, 16);
  EXPECT_EQ(row_text_at(buf, 6), "  │ ✓ M f1.rs                                            │");
  EXPECT_EQ(buf.at(4, 6).style.fg, t().viewed);
}

TEST_F(ModalView, KeybindingsWithScrollBar) {
  std::vector<KeyBindSection> sections{{"Global", {{"ctrl+j / ctrl+k", "Next / previous file"}, {"q", "Quit"}}},
                                       {"Diff View", {{"gg / G", "Scroll to top / bottom"}}}};
  // The box is min(46, 60) = 46 wide at x 2 and min(8, 7 + 4) = 8 rows at y 1.
  Modal m = Modal::keybindings("Keybindings", sections);
  // 7 counted lines in a box of p80 = 8 rows: 6 inside, so a bar (all
  // thumb) in the last column; keys right-aligned to the longest (15).
  const std::vector<std::string> want{
      "",
      "  ╭ Keybindings ───────────────────────────────╮",
      "  │       [Global]                            █│",
      "  │ctrl+j / ctrl+k   Next / previous file     █│",
      "  │              q   Quit                     █│",
      "  │                                           █│",
      "  │    [Diff View]                            █│",
      "  │         gg / G   Scroll to top / bottom   █│",
      "  ╰────────────────────────────────────────────╯",
      "",
  };
  term::Buffer buf = draw(m, 50, 10);
  EXPECT_EQ(screen(buf), want);
  // Column 3 of row 3 lies in the key "ctrl+j / ctrl+k", drawn in the key colour. Column 10 of row
  // 2 lies in the bold section title "[Global]".
  EXPECT_EQ(buf.at(3, 3).style.fg, t().status_added);
  EXPECT_EQ(buf.at(10, 2).style.fg, t().annotation);
  EXPECT_EQ(buf.at(10, 2).style.modifiers, term::kBold);
  // Scrolling by one moves every line up a row. The last inner row is then empty because the lines
  // run out.
  std::get<KeybindingsDialog>(m.dialog).scroll = 1;
  buf = draw(m, 50, 10);
  EXPECT_EQ(row_text_at(buf, 2), want[3]);
  EXPECT_EQ(row_text_at(buf, 7), "  │                                           █│");
}

TEST_F(ModalView, AnnotationsAndTheExportPrompt) {
  std::vector<Annotation> notes(2);
  // Two previews give min(9, 2 + 4) = 6 rows, raised to the minimum of 8. The width is min(46,
  // 100) = 46, so the box sits at (2, 2).
  Modal m = Modal::annotations(
      "Annotations",
      {"src/a.rs:L12 [new] | Please rename this variable to something clearer | 14:32", "b.rs [file] | ok | 09:05"},
      notes);
  auto& d = std::get<AnnotationsDialog>(m.dialog);
  // 46 wide, a list of 44: avail 33, location min(max(14, 20), 13) = 13,
  // text 20.
  const std::vector<std::string> want{
      "",
      "",
      "  ╭ Annotations (2) ───────────────────────────╮",
      "  │ src/a.rs:L12…  Please rename this …  14:32 │",
      "  │ b.rs [file]  ok                      09:05 │",
      "  │                                            │",
      "  │                                            │",
      "  │                                            │",
      "  │enter jump  │  e edit  │  d del  │  y copy  │",
      "  ╰────────────────────────────────────────────╯",
      "",
      "",
  };
  // The first row's location and text are cut to 13 and 20 columns, each ending in an ellipsis.
  // The short second row is padded by fill, so its time ends in the same column as the first.
  term::Buffer buf = draw(m, 50, 12);
  EXPECT_EQ(screen(buf), want);
  // Columns 5 and 45, at either end of the selected row, share the selected background. Column 20
  // lies in that row's italic text.
  EXPECT_EQ(buf.at(5, 3).style.bg, t().selected_bg);
  EXPECT_EQ(buf.at(45, 3).style.bg, t().selected_bg);
  EXPECT_EQ(buf.at(20, 3).style.modifiers, term::kItalic);
  // On the unselected row, the text at column 17 is muted and the location at column 5 uses the
  // secondary colour. Column 15 of row 8 is a hint separator.
  EXPECT_EQ(buf.at(17, 4).style.fg, t().text_muted);
  EXPECT_EQ(buf.at(5, 4).style.fg, t().text_secondary);
  EXPECT_EQ(buf.at(15, 8).style.fg, t().border_unfocused);
  // With the prompt open, the 6 inner rows split into a 2-row list, the 3-row prompt and the hint.
  // The error therefore covers the list's second row and hides the second annotation.
  d.export_input = "out.md";
  d.error = "Path cannot be empty";
  const std::vector<std::string> prompt{
      "",
      "",
      "  ╭ Annotations (2) ───────────────────────────╮",
      "  │ src/a.rs:L12…  Please rename this …  14:32 │",
      "  │        Error: Path cannot be empty         │",
      "  │╭ Export path ─────────────────────────────╮│",
      "  ││out.md_                                   ││",
      "  │╰──────────────────────────────────────────╯│",
      "  │        enter confirm  │  esc cancel        │",
      "  ╰────────────────────────────────────────────╯",
      "",
      "",
  };
  buf = draw(m, 50, 12);
  EXPECT_EQ(screen(buf), prompt);
  // Column 11 lies in the bold "Error: " label. Column 20 lies in the message, which has no
  // modifiers.
  EXPECT_EQ(buf.at(11, 4).style.fg, t().status_deleted);
  EXPECT_EQ(buf.at(11, 4).style.modifiers, term::kBold);
  EXPECT_EQ(buf.at(20, 4).style.modifiers, 0);
}

TEST_F(ModalView, Confirm) {
  // Three message lines give 3 + 5 = 8 rows at y 8. Rows 9 to 11 hold the message, row 12 is
  // empty, row 13 is the hint, and row 14 is the spare row above the bottom border at row 15.
  const Modal m = Modal::confirm(
      "Send annotations", "Exit omb and write 2 annotations to stdout?\n\nUse this to pipe feedback back to a coding agent.");
  term::Buffer buf = draw(m, 80, 24);
  EXPECT_EQ(row_text_at(buf, 8), "  ╭ Send annotations ────────────────────────────────────────────────────────╮");
  EXPECT_EQ(row_text_at(buf, 9), "  │Exit omb and write 2 annotations to stdout?                               │");
  EXPECT_EQ(row_text_at(buf, 11), "  │Use this to pipe feedback back to a coding agent.                         │");
  EXPECT_EQ(row_text_at(buf, 13), "  │enter confirm  esc cancel                                                 │");
  EXPECT_EQ(row_text_at(buf, 15), "  ╰──────────────────────────────────────────────────────────────────────────╯");
}

// Where no thread can start, the search opens all the same and its list
// says that it could not start; typing finds nothing and ends nothing.
TEST_F(ModalView, GlobalSearchWithoutAThread) {
  const std::vector<FileDiff> files{make_file("notes.txt", "a\nold one\n", "a\nnew one\n")};
  // Each failing check returns its own code, so a nonzero exit code shows which check failed.
  const common::ExitStatus end = testing::run_where_no_thread_starts([&] {
    // The indexer is started where no thread can start, and the search state is still built from
    // it.
    Modal m = Modal::global_search("Search", GlobalSearchState(GlobalSearchIndexer::start(files, 4)));
    GlobalSearchState& s = *std::get<GlobalSearchDialog>(m.dialog).state;
    for (char32_t c : std::u32string(U"one")) s.push_char(c);
    const term::Buffer buf = draw(m, 120, 12);
    // With no lines made, the title shows 0 of 0, and the list's first hit row shows
    // kSearchNotStarted.
    if (!row_text_at(buf, 0).starts_with("╭ Search · 0/0 ─")) return 1;
    if (!row_text_at(buf, 3).starts_with("│  search unavailable: could not start a thread  ")) return 2;
    // Typing must have produced no results.
    return s.results.empty() ? 0 : 3;
  });
  EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
}

TEST_F(ModalView, GlobalSearchView) {
  const std::vector<FileDiff> files{make_file("notes.txt", "a\nold one\nold two\nz\n", "a\nnew one\nnew two\nz\n")};
  Modal m = Modal::global_search("Search", GlobalSearchState::build(files, 4));
  GlobalSearchState& s = *std::get<GlobalSearchDialog>(m.dialog).state;
  term::Buffer buf = draw(m, 80, 12);
  // Before any typing, the title gives the number of lines searched and the preview is empty.
  EXPECT_EQ(row_text_at(buf, 0), "╭ Search · 6 lines ────────────────────╮╭ preview ─────────────────────────────╮");
  EXPECT_EQ(row_text_at(buf, 1), "│❯ █                                   ││                                      │");
  EXPECT_EQ(row_text_at(buf, 2), "│──────────────────────────────────────││                                      │");
  // After "two" is typed, the title shows 3 of the 6 lines.
  for (char32_t c : std::u32string(U"two")) s.push_char(c);
  s.move_by_one(true, 8);  // the new side of the pair
  buf = draw(m, 80, 12);
  const std::vector<std::string> want{
      "╭ Search · 3/6 ────────────────────────╮╭ notes.txt:3 ─────────────────────────╮",
      "│❯ two█                                ││    1 a                               │",
      "│──────────────────────────────────────││    2 old one                         │",
      "│  ~ notes.txt:3  old two              ││    3 old two                         │",
      "│❯ ~ notes.txt:3  new two              ││    2 new one                         │",
      "│  ~ notes.txt:2  new one              ││▌   3 new two                         │",
      "│                                      ││    4 z                               │",
  };
  for (uint16_t y = 0; y < want.size(); ++y) EXPECT_EQ(row_text_at(buf, y), want[y]) << y;
  // Matched characters, the selection's background to the edge, the
  // target's lightened backgrounds.
  EXPECT_EQ(buf.at(22, 4).style.fg, t().search_match_fg);
  EXPECT_EQ(buf.at(22, 4).style.modifiers, term::kBold);
  EXPECT_EQ(buf.at(14, 4).style.fg, t().selected_fg);
  EXPECT_EQ(buf.at(36, 4).style.bg, t().selected_bg);
  // These columns are on the unselected row 3: column 19 is line text, column 5 is the location
  // and column 3 is the ~ kind mark.
  EXPECT_EQ(buf.at(19, 3).style.fg, t().text_primary);
  EXPECT_EQ(buf.at(5, 3).style.fg, t().text_muted);
  EXPECT_EQ(buf.at(3, 3).style.fg, t().status_modified);
  // On the target preview row 5, the text (column 47) and gutter (column 43) backgrounds are
  // lightened, and column 41 holds the marker. The non-target new line on row 4 keeps the plain
  // added_bg, the old line on row 3 keeps the removed gutter, and row 6's gutter uses the line
  // number colour.
  EXPECT_EQ(buf.at(47, 5).style.bg, render::lighten_for_target(t().added_bg, true));
  EXPECT_EQ(buf.at(43, 5).style.bg, render::lighten_for_target(t().added_gutter_bg, true));
  EXPECT_EQ(buf.at(41, 5).style.fg, t().border_focused);
  EXPECT_EQ(buf.at(47, 4).style.bg, t().added_bg);
  EXPECT_EQ(buf.at(43, 3).style.bg, t().removed_gutter_bg);
  EXPECT_EQ(buf.at(43, 6).style.fg, t().line_number);
  // Scrolled sideways past the text: marker and kind only.
  s.list_h_scroll = 100;
  buf = draw(m, 80, 12);
  // Only the first 38 columns, the list's own, are compared.
  EXPECT_EQ(row_text_at(buf, 3, 0, 38), "│  ~");
  s.list_h_scroll = 0;
  // No hit: the preview says so.
  s.push_char(U'q');
  buf = draw(m, 80, 12);
  // With no hit, the title shows 0 of 6 and the preview's message is italic.
  EXPECT_EQ(row_text_at(buf, 0), "╭ Search · 0/6 ────────────────────────╮╭ preview ─────────────────────────────╮");
  EXPECT_EQ(row_text_at(buf, 1, 40), "│  no matches                          │");
  EXPECT_EQ(buf.at(43, 1).style.modifiers, term::kItalic);
}

TEST(SearchPreview, UnifiedOrderAndTheTarget) {
  const std::vector<DiffLine> rows = compute_side_by_side("a\nb\nc\n", "a\nB\nC\nd\n", 4);
  // a; b/B; c/C; +d: old b, old c, then new B, C, d after them.
  const auto lines = render::preview_lines(rows, 2, Side::New);
  // The unchanged a is listed by its new side. The old sides of rows 1 and 2 come before their new
  // sides, the added d comes last, and only the new side of row 2 is the target.
  const std::vector<render::PreviewRowMeta> want{{0, true, false}, {1, false, false}, {2, false, false},
                                                 {1, true, false}, {2, true, true},   {3, true, false}};
  EXPECT_EQ(lines, want);
  // An RGB colour gains 18 per channel, with 250 + 18 capped at 255. The default colour in dark
  // mode and an ANSI colour in light mode each get that mode's fixed grey instead.
  EXPECT_EQ(render::lighten_for_target(term::Color::rgb(250, 10, 0), true), term::Color::rgb(255, 28, 18));
  EXPECT_EQ(render::lighten_for_target(term::Color{}, true), term::Color::rgb(55, 58, 68));
  EXPECT_EQ(render::lighten_for_target(term::Color::ansi(2), false), term::Color::rgb(225, 228, 232));
}

}  // namespace
}  // namespace ombrel_cli
