// Keys and mouse events against a viewer whose outside effects are
// recorded.
#include "command/diff/viewer.h"

#include <deque>

#include <gtest/gtest.h>

#include "command/diff/review_marks.h"

namespace ombrel_cli {
namespace {

// A file with just the fields a test names.
FileDiff make_file(std::string path, std::string old_text, std::string new_text, bool binary = false) {
  FileDiff f;
  f.path = std::move(path);
  f.old_content = std::move(old_text);
  f.new_content = std::move(new_text);
  f.is_binary = binary;
  f.status = f.old_content.empty() ? FileStatus::Added : FileStatus::Modified;
  return f;
}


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
  std::unique_ptr<WatchHandle> start_watcher() override { return nullptr; }

  std::vector<std::string> copied;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> editors;
  std::deque<term::Event> ready;
  std::vector<term::Event> queued;
};

std::string numbered(std::size_t n, std::size_t changed_every) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    out += (changed_every != 0 && i % changed_every == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  return out;
}

class ViewerKeys : public ::testing::Test {
 protected:
  ViewerKeys() {
    FileDiff a = make_file("src/a.rs", numbered(200, 0), numbered(200, 50));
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
  Outcome key(KeyEvent k) { return handle_key(v_, k, g()).value(); }
  Outcome ch(char32_t c, uint8_t mods = term::kNoKeyModifier) { return key(KeyEvent::character(c, mods)); }
  void type(std::string_view text) {
    for (char c : text) ch(static_cast<unsigned char>(c));
  }
  void mouse(MouseKind kind, uint16_t x, uint16_t y, MouseButton b = MouseButton::Left) {
    handle_mouse(v_, MouseEvent{kind, b, x, y, 0}, g());
  }

  RecordingEffects effects_;
  Viewer v_;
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
  s.overlay_gaps.clear();
  s.context_rows = 0;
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
  s.annotation_hit_areas = {{0, term::Rect{40, 5, 20, 3}}};
  mouse(MouseKind::Down, 45, 6);
  ASSERT_TRUE(v_.editor.has_value());
  EXPECT_EQ(v_.editor->editing_id, 0u);
  s.editor_area = term::Rect{40, 5, 20, 6};
  mouse(MouseKind::Down, 45, 7);  // inside the editor: nothing
  EXPECT_TRUE(v_.editor.has_value());
  mouse(MouseKind::Down, 100, 30);  // elsewhere: saved; empty text deletes
  EXPECT_FALSE(v_.editor.has_value());
  EXPECT_TRUE(s.annotations.empty());
}

}  // namespace
}  // namespace ombrel_cli
