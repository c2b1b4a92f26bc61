// Keys and mouse events against a viewer whose outside effects are
// recorded.
#include "viewer/viewer.h"

#include <cerrno>
#include <deque>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "viewer/files_for_tests.h"
#include "viewer/review_marks.h"

namespace ombrel_cli {
namespace {



using term::KeyCode;
using term::KeyEvent;
using term::MouseButton;
using term::MouseEvent;
using term::MouseKind;

class RecordingEffects : public ViewerEffects {
 public:
  void copy_to_clipboard(const std::string& text) override { copied.push_back(text); }
  void open_url(const std::string& url) override { opened.push_back(url); }
  std::expected<void, IoError> run_editor(const std::vector<std::string>& argv) override {
    editors.push_back(argv);
    return {};
  }
  std::optional<term::Event> poll_ready() override {
    if (ready.empty()) return std::nullopt;
    term::Event e = ready.front();
    ready.pop_front();
    return e;
  }
  void push_event(const term::Event& e) override { queued.push_back(e); }
  std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> start_watcher() override {
    return std::unexpected(watcher_failure);
  }

  std::vector<std::string> copied;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> editors;
  std::deque<term::Event> ready;
  std::vector<term::Event> queued;
  WatchSetupError watcher_failure;
};

std::string numbered_every(std::size_t n, std::size_t changed_every) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    out += (changed_every != 0 && i % changed_every == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  return out;
}

class ViewerKeys : public ::testing::Test {
 protected:
  ViewerKeys() {
    FileDiff a = make_file("src/a.rs", numbered_every(200, 0), numbered_every(200, 50));
    FileDiff b = make_file("src/b.rs", "one\n", "two\n");
    FileDiff c = make_file("z.txt", "", "new\n");
    v_.state.files = {a, b, c};
    v_.state.sidebar_items = build_file_tree(v_.state.files);
    v_.state.rebuild_sidebar_visible();
    v_.state.select_file(0);
    v_.state.rebuild_sidebar_visible();
    v_.effects = &effects_;
  }

  Geometry g() { return geometry_for(v_.state, 40, 120); }
  // Ctrl-F, with every line of the files in before anything is typed.
  void open_search() {
    ch(U'f', term::kControl);
    ASSERT_TRUE(v_.modal.has_value());
    auto* search = std::get_if<GlobalSearchDialog>(&v_.modal->dialog);
    ASSERT_NE(search, nullptr);
    search->state->wait_for_all_lines();
  }
  Outcome key(KeyEvent k) { return handle_key(v_, k, g()).value(); }
  Outcome ch(char32_t c, uint8_t mods = term::kNoKeyModifier) { return key(KeyEvent::character(c, mods)); }
  void type(std::string_view text) {
    for (char c : text) ch(static_cast<unsigned char>(c));
  }
  void mouse(MouseKind kind, uint16_t x, uint16_t y, MouseButton b = MouseButton::Left) {
    handle_mouse(v_, MouseEvent{kind, b, x, y, 0}, g(), layout_);
  }

  RecordingEffects effects_;
  Viewer v_;
  FrameLayout layout_;
};

TEST_F(ViewerKeys, ScrollingKeys) {
  AppState& s = v_.state;
  const Geometry geo = g();
  EXPECT_EQ(geo.viewport, 38);
  EXPECT_EQ(geo.max_scroll, 200 - 33);
  s.scroll = 0;
  ch(U'g');
  ch(U'j');
  ch(U'g');
  EXPECT_EQ(s.scroll, 1);  // g j g is no gg
  ch(U'g');
  EXPECT_EQ(s.scroll, 0);
  key(KeyEvent::key(KeyCode::PageDown));
  EXPECT_EQ(s.scroll, 20);
  ch(U'd', term::kControl);
  EXPECT_EQ(s.scroll, 39);
  ch(U'G', term::kShift);
  EXPECT_EQ(s.scroll, geo.max_scroll);
  key(KeyEvent::key(KeyCode::PageDown));
  EXPECT_EQ(s.scroll, geo.max_scroll);
  ch(U'u', term::kControl);
  EXPECT_EQ(s.scroll, geo.max_scroll - 19);
}

TEST_F(ViewerKeys, HunksMarksAndFullscreen) {
  AppState& s = v_.state;
  EXPECT_EQ(s.get_hunks().size(), 4u);  // lines 50, 100, 150, 200
  EXPECT_EQ(s.current_hunk, 0u);
  ch(U'}');
  EXPECT_EQ(s.current_hunk, 1u);
  EXPECT_EQ(s.scroll, 99 - 10);  // 38 - 28 rows above it
  ch(U'm');
  EXPECT_EQ(s.viewed_hunks["src/a.rs"], std::set<std::size_t>{1});
  EXPECT_EQ(s.current_hunk, 2u);
  ch(U'M', term::kShift);  // hunk 2 is not marked: hunk 1 is unmarked
  EXPECT_FALSE(s.viewed_hunks.contains("src/a.rs"));
  EXPECT_EQ(s.current_hunk, 1u);
  ch(U'{');
  EXPECT_EQ(s.current_hunk, 0u);
  ch(U'[');
  EXPECT_EQ(s.fullscreen, Side::Old);
  ch(U'=');
  EXPECT_EQ(s.fullscreen, std::nullopt);
  v_.state.select_file(2);  // an added file: no old panel
  ch(U'[');
  EXPECT_EQ(s.fullscreen, std::nullopt);
  s.focus = Focus::Sidebar;
  ch(U'm');
  EXPECT_TRUE(s.viewed_hunks.empty());
}

TEST_F(ViewerKeys, SearchPrompt) {
  AppState& s = v_.state;
  s.scroll = 0;
  ch(U'/');
  type("changed 1");
  ch(U'c', term::kControl);  // ignored while typing
  EXPECT_TRUE(s.search.input_active);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(s.search.input_active);
  // "changed 1" is in "changed 100" and "changed 150" (new side).
  ASSERT_EQ(s.search.matches.size(), 2u);
  EXPECT_EQ(s.search.current_match, 0u);
  EXPECT_EQ(s.scroll, 99 - 5);
  key(KeyEvent::key(KeyCode::Down));
  EXPECT_EQ(s.search.current_match, 1u);
  ch(U'n');
  EXPECT_EQ(s.search.current_match, 0u);
  ch(U'N', term::kShift);
  EXPECT_EQ(s.search.current_match, 1u);
  // Esc: first the search, then quit.
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Esc)), Outcome::Continue);
  EXPECT_TRUE(s.search.query.empty());
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Esc)), Outcome::Quit);
}

TEST_F(ViewerKeys, SidebarAndFiles) {
  AppState& s = v_.state;
  ch(U'j', term::kControl);
  EXPECT_EQ(s.current_file, 1u);
  ch(U'1');
  EXPECT_EQ(s.focus, Focus::Sidebar);
  ch(U'j');
  ch(U'j');
  ch(U'j');
  ch(U'j');
  EXPECT_EQ(s.sidebar_selected, s.sidebar_visible.size() - 1);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(s.current_file, 2u);
  EXPECT_EQ(s.focus, Focus::DiffView);
  // Space marks and moves to the next unviewed file; again on the last one
  // stays.
  ch(U' ');
  EXPECT_TRUE(s.viewed_files.contains(2));
  EXPECT_EQ(s.current_file, 0u);
  ch(U' ');
  ch(U' ');
  EXPECT_EQ(s.viewed_files.size(), 3u);
  EXPECT_EQ(s.current_file, 1u);
  ch(U' ');  // already viewed: unmarked, stays
  EXPECT_FALSE(s.viewed_files.contains(1));
  EXPECT_EQ(s.current_file, 1u);
  // A directory row toggles every file below it.
  s.focus = Focus::Sidebar;
  s.sidebar_selected = 0;  // "src"
  ch(U' ');
  EXPECT_EQ(s.viewed_files, (std::set<std::size_t>{0, 1, 2}));
  ch(U' ');
  EXPECT_EQ(s.viewed_files, (std::set<std::size_t>{2}));
  key(KeyEvent::key(KeyCode::Tab));
  EXPECT_FALSE(s.show_sidebar);
  EXPECT_EQ(s.focus, Focus::DiffView);
}

TEST_F(ViewerKeys, ClipboardEditorAndAnnotations) {
  AppState& s = v_.state;
  ch(U'y');
  EXPECT_EQ(effects_.copied, std::vector<std::string>{"src/a.rs"});
  ch(U'e');
  ASSERT_EQ(effects_.editors.size(), 1u);
  EXPECT_EQ(effects_.editors[0][1], "+50");
  // "i" on the focused hunk, text, Enter: a note on new line 50.
  ch(U'i');
  ASSERT_TRUE(v_.editor.has_value());
  EXPECT_EQ(v_.editor->target, (AnnotationTarget{LineRangeTarget{Side::New, 50, 50}}));
  type("Fix");
  key(KeyEvent::key(KeyCode::Enter, term::kShift));
  type("this");
  key(KeyEvent::key(KeyCode::Enter));
  ASSERT_EQ(s.annotations.size(), 1u);
  EXPECT_EQ(s.annotations[0].text, "Fix\nthis");
  // A blank new note is not stored.
  ch(U'i');
  type("   ");
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(s.annotations.size(), 1u);
  // "s" asks; Enter in the dialog is the confirmed exit.
  ch(U's');
  ASSERT_TRUE(v_.modal.has_value());
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Enter)), Outcome::ConfirmedExit);
  EXPECT_EQ(s.format_annotations_for_export(), "**src/a.rs** line 50 (RIGHT)\n\nFix\nthis");
  EXPECT_EQ(ch(U'q'), Outcome::Continue);  // q in the dialog closes it
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(ch(U'q'), Outcome::Quit);
}

TEST_F(ViewerKeys, EditorCommandLine) {
  AppState& s = v_.state;
  EXPECT_EQ(editor_command(s, std::nullopt, std::filesystem::path("/repo")),
            (std::vector<std::string>{"vim", "+50", "/repo/src/a.rs"}));
  s.current_hunk.reset();
  EXPECT_EQ(editor_command(s, std::string("nano"), std::nullopt), (std::vector<std::string>{"nano", "src/a.rs"}));
}

TEST_F(ViewerKeys, MouseSelectionCopyAndWheel) {
  AppState& s = v_.state;
  s.scroll = 0;
  layout_.overlay_gaps.clear();
  layout_.context_rows = 0;
  // Sidebar 30 columns at 120; diff area 90: old panel 31..74, new 75..118.
  mouse(MouseKind::Down, 31 + 6 + 2, 1 + 3);  // old panel text, row 3, col 2
  EXPECT_TRUE(s.drag_active);
  EXPECT_EQ(s.selection, (Selection{3, 2, 3, 2, Side::Old, SelectionMode::Chars}));
  mouse(MouseKind::Drag, 90, 1 + 4);  // dragged over the new panel: stays old
  mouse(MouseKind::Up, 90, 6);
  EXPECT_FALSE(s.drag_active);
  EXPECT_TRUE(s.selection_hint);
  EXPECT_EQ(s.selection.end_row, 4u);
  ch(U'y');
  ASSERT_EQ(effects_.copied.size(), 1u);
  EXPECT_EQ(effects_.copied[0].substr(0, 7), "ne 4\nli");
  EXPECT_FALSE(s.selection.active());
  // A click and release at one spot: no hint, "y" copies nothing.
  mouse(MouseKind::Down, 80, 3);
  mouse(MouseKind::Up, 80, 3);
  EXPECT_FALSE(s.selection_hint);
  ch(U'y');
  EXPECT_EQ(effects_.copied.size(), 1u);
  // Gutter press: whole lines.
  mouse(MouseKind::Down, 76, 3);
  EXPECT_EQ(s.selection.mode, SelectionMode::Lines);
  EXPECT_EQ(s.selection.side, Side::New);
  // Five notches and a key behind them: one scroll of 15, the key queued.
  s.scroll = 0;
  for (int i = 0; i < 4; ++i) effects_.ready.push_back(MouseEvent{MouseKind::ScrollDown, MouseButton::None, 60, 10, 0});
  effects_.ready.push_back(KeyEvent::character(U'q'));
  mouse(MouseKind::ScrollDown, 60, 10, MouseButton::None);
  EXPECT_EQ(s.scroll, 15);
  ASSERT_EQ(effects_.queued.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(effects_.queued[0]), KeyEvent::character(U'q'));
  mouse(MouseKind::ScrollDown, 60, 39, MouseButton::None);  // the footer row
  EXPECT_EQ(s.scroll, 15);
  const std::size_t selected = s.sidebar_selected;
  mouse(MouseKind::ScrollDown, 5, 10, MouseButton::None);
  EXPECT_EQ(s.sidebar_selected, selected);
  EXPECT_EQ(s.sidebar_scroll, s.sidebar_visible.size() - 1);
  // A click on a sidebar directory folds it and focuses the sidebar.
  s.sidebar_scroll = 0;
  mouse(MouseKind::Down, 5, 1);  // first row: "src"
  EXPECT_EQ(s.focus, Focus::Sidebar);
  EXPECT_TRUE(s.collapsed_dirs.contains("src"));
}

TEST_F(ViewerKeys, NoteBoxClicksAndTheEditor) {
  AppState& s = v_.state;
  s.add_annotation("src/a.rs", FileTarget{}, "", WallTime{});
  layout_.annotation_hit_areas = {{0, term::Rect{40, 5, 20, 3}}};
  mouse(MouseKind::Down, 45, 6);
  ASSERT_TRUE(v_.editor.has_value());
  EXPECT_EQ(v_.editor->editing_id, 0u);
  layout_.editor_area = term::Rect{40, 5, 20, 6};
  mouse(MouseKind::Down, 45, 7);  // inside the editor: nothing
  EXPECT_TRUE(v_.editor.has_value());
  mouse(MouseKind::Down, 100, 30);  // elsewhere: saved; empty text deletes
  EXPECT_FALSE(v_.editor.has_value());
  EXPECT_TRUE(s.annotations.empty());
}

TEST_F(ViewerKeys, SearchLinesAreMadeOncePerSetOfFiles) {
  AppState& s = v_.state;
  keep_search_lines(v_);
  const std::shared_ptr<GlobalSearchIndexer> first = v_.search_lines;
  ASSERT_NE(first, nullptr);
  keep_search_lines(v_);
  EXPECT_EQ(v_.search_lines, first);
  open_search();
  type("two");
  ASSERT_EQ(std::get<GlobalSearchDialog>(v_.modal->dialog).state->results.size(), 1u);
  // A reload under the open search: the next lines are made from the new
  // files, while the open search keeps the lines it was opened on.
  std::vector<FileDiff> files = s.files;
  files[1] = make_file("src/b.rs", "one\n", "two\nthree two\n");
  s.reload(files, std::nullopt);
  keep_search_lines(v_);
  EXPECT_NE(v_.search_lines, first);
  GlobalSearchState& open = *std::get<GlobalSearchDialog>(v_.modal->dialog).state;
  open.take_new_lines();
  EXPECT_EQ(open.results.size(), 1u);
  ch(U'c', term::kControl);
  open_search();
  type("two");
  EXPECT_EQ(std::get<GlobalSearchDialog>(v_.modal->dialog).state->results.size(), 2u);
}

// "w" with a watcher that cannot start: watch mode stays off, and it is
// told why when its thread or a descriptor is what could not be had.
TEST_F(ViewerKeys, WatchModeThatCannotStart) {
  using Kind = WatchSetupError::Kind;
  const struct {
    WatchSetupError failure;
    std::string_view notice;
  } cases[] = {
      {{.kind = Kind::NoThread}, "watch mode off: could not start a thread"},
      {{.kind = Kind::NoDescriptor, .os_error = EMFILE},
       "watch mode off: could not watch files: Too many open files (os error 24)"},
      {{.kind = Kind::Unavailable}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    effects_.watcher_failure = c.failure;
    ch(U'w');
    EXPECT_FALSE(v_.state.watching);
    EXPECT_EQ(v_.state.watch_off_notice, c.notice);
  }
}

TEST_F(ViewerKeys, DialogJumpsFindTheirFileAfterAReload) {
  AppState& s = v_.state;
  s.select_file(2);
  // The files change under the open search: a new file comes first and
  // the hit's file loses its first 20 lines, which moves its line 100
  // down the rows.
  std::vector<FileDiff> files = s.files;
  std::string& text = files[0].new_content;
  for (int i = 0; i < 20; ++i) text.erase(0, text.find('\n') + 1);
  files.insert(files.begin(), make_file("src/0.rs", "", "zero\n"));
  open_search();
  type("changed 100");
  s.reload(files, std::nullopt);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(s.file().path, "src/a.rs");
  EXPECT_EQ(s.current_file, 1u);
  // The hit's line number on its side, where it now is.
  const auto row = find_sbs_index_for_line(s.current_rows(), Side::New, 100);
  ASSERT_TRUE(row.has_value());
  EXPECT_NE(*row, 99u);
  EXPECT_EQ(s.scroll, *row);
  // The file picker's choice, too.
  ch(U'p', term::kControl);
  type("z.txt");
  files.insert(files.begin(), make_file("a0.rs", "", "first\n"));
  s.reload(files, std::nullopt);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(s.file().path, "z.txt");
  // A hit whose file is gone closes the search and changes nothing.
  open_search();
  type("zero");
  files.erase(files.begin() + 1);
  s.reload(files, std::nullopt);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(s.file().path, "z.txt");
}

TEST_F(ViewerKeys, SearchAllFilesAndJump) {
  AppState& s = v_.state;
  open_search();
  ASSERT_TRUE(v_.modal.has_value());
  auto* search = std::get_if<GlobalSearchDialog>(&v_.modal->dialog);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->title, "Search");
  EXPECT_TRUE(search->state->results.empty());
  type("two");
  ASSERT_EQ(search->state->results.size(), 1u);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(s.current_file, 1u);
  EXPECT_EQ(s.file().path, "src/b.rs");
  EXPECT_EQ(s.sidebar_selected, *s.sidebar_visible_index_for_file(1));
  // A hit far down a long file scrolls to its row, within the rows.
  open_search();
  type("changed 150");
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(s.current_file, 0u);
  EXPECT_EQ(s.scroll, 149);
  // The wheel over the list and the preview, and a click on a row.
  open_search();
  search = std::get_if<GlobalSearchDialog>(&v_.modal->dialog);
  type("line");
  GlobalSearchState& st = *search->state;
  mouse(MouseKind::ScrollDown, 10, 10, MouseButton::None);
  EXPECT_EQ(st.list_scroll, 3u);
  mouse(MouseKind::ScrollUp, 100, 10, MouseButton::None);
  EXPECT_EQ(st.preview_scroll, -3);
  handle_mouse(v_, MouseEvent{MouseKind::ScrollDown, MouseButton::None, 100, 10, term::kShift}, g(), layout_);
  EXPECT_EQ(st.preview_h_scroll, 4u);
  mouse(MouseKind::ScrollLeft, 10, 10, MouseButton::None);
  EXPECT_EQ(st.list_h_scroll, 0u);
  mouse(MouseKind::Down, 10, 5);
  EXPECT_EQ(st.selected, 5u);
  EXPECT_EQ(st.preview_scroll, 0);
  mouse(MouseKind::Down, 10, 39);  // the last row takes no click
  EXPECT_EQ(st.selected, 5u);
  ch(U'c', term::kControl);
  EXPECT_FALSE(v_.modal.has_value());
}

TEST_F(ViewerKeys, FilePickerHelpAndTheirMouse) {
  AppState& s = v_.state;
  ch(U'p', term::kControl);
  auto* picker = std::get_if<FilePickerDialog>(&v_.modal->dialog);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->items.size(), 3u);
  type("ztx");
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(s.current_file, 2u);
  EXPECT_EQ(s.sidebar_selected, *s.sidebar_visible_index_for_file(2));

  ch(U'?');
  auto* help = std::get_if<KeybindingsDialog>(&v_.modal->dialog);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->total_lines, 12 + 4 + 12 + 5 + 4 + 10);
  // 40 rows: box 32, 30 lines inside, 17 more to scroll.
  for (int i = 0; i < 7; ++i) mouse(MouseKind::ScrollDown, 60, 20, MouseButton::None);
  EXPECT_EQ(help->scroll, 17);
  mouse(MouseKind::ScrollUp, 60, 20, MouseButton::None);
  EXPECT_EQ(help->scroll, 14);
  ch(U'q');
  EXPECT_FALSE(v_.modal.has_value());
}

TEST_F(ViewerKeys, AnnotationDialogResults) {
  AppState& s = v_.state;
  ch(U'I');
  EXPECT_FALSE(v_.modal.has_value());  // no notes: nothing opens
  s.add_annotation("z.txt", FileTarget{}, "later", WallTime{std::chrono::seconds(20)});
  s.add_annotation("src/a.rs", LineRangeTarget{Side::New, 150, 150}, "first", WallTime{std::chrono::seconds(10)});
  ch(U'I');
  auto* list = std::get_if<AnnotationsDialog>(&v_.modal->dialog);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->annotations.size(), 2u);
  EXPECT_EQ(list->annotations[0].text, "first");  // oldest first
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  EXPECT_EQ(s.current_file, 0u);
  EXPECT_EQ(s.scroll, 149 - 25);  // revealed 13 rows above the window's foot
  // "y" copies the export; "e" edits; "d" deletes and reopens the list.
  ch(U'I');
  ch(U'y');
  ASSERT_EQ(effects_.copied.size(), 1u);
  EXPECT_EQ(effects_.copied[0], s.format_annotations_for_export());
  ch(U'I');
  ch(U'j');
  ch(U'e');
  ASSERT_TRUE(v_.editor.has_value());
  EXPECT_EQ(v_.editor->text(), "later");
  EXPECT_EQ(s.file().path, "z.txt");
  key(KeyEvent::key(KeyCode::Esc));
  ch(U'I');
  ch(U'd');
  list = std::get_if<AnnotationsDialog>(&v_.modal->dialog);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->annotations.size(), 1u);
  EXPECT_EQ(list->selected, 0u);

  // The export: written whole, or the error shown in the dialog.
  testing::TempDir dir;
  ch(U'o');
  list->export_input = (dir.path() / "notes.md").string();
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(v_.modal.has_value());
  std::ifstream in(dir.path() / "notes.md");
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, s.format_annotations_for_export());
  ch(U'I');
  ch(U'o');
  list = std::get_if<AnnotationsDialog>(&v_.modal->dialog);
  list->export_input = (dir.path() / "missing" / "notes.md").string();
  key(KeyEvent::key(KeyCode::Enter));
  ASSERT_TRUE(v_.modal.has_value());
  EXPECT_EQ(list->export_input, std::nullopt);
  ASSERT_TRUE(list->error.has_value());
  EXPECT_EQ(list->error->rfind("Failed to write: ", 0), 0u) << *list->error;
  ch(U'd');
  EXPECT_FALSE(v_.modal.has_value());  // the last note went
}

TEST(AnnotationHitTest, FirstBoxInDrawingOrder) {
  const std::vector<AnnotationHitArea> boxes{{1, term::Rect{10, 5, 20, 3}}, {2, term::Rect{15, 6, 20, 3}},
                                             {3, term::Rect{50, 5, 0, 3}}};
  struct Case {
    uint16_t x, y;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {{10, 5, 1}, {29, 7, 1}, {30, 7, 2}, {16, 7, 1}, {34, 8, 2}, {35, 8, std::nullopt},
                        {50, 5, std::nullopt}, {9, 5, std::nullopt}, {12, 8, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(annotation_at(boxes, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(annotation_at({}, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
