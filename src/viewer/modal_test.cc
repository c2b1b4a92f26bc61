// Keys of the dialogs and the file picker's filter.
#include "viewer/modal.h"

#include <gtest/gtest.h>

#include "viewer/files_for_tests.h"

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Short builders for a character key and a named key, each with optional modifiers.
KeyEvent ch(char32_t c, uint8_t mods = 0) { return KeyEvent::character(c, mods); }
KeyEvent k(KeyCode c, uint8_t mods = 0) { return KeyEvent::key(c, mods); }

// Each section adds its bindings plus 2 to total_lines, so 8 per section times 4 sections gives
// 40.
std::vector<KeyBindSection> help_of(std::size_t lines_per_section, std::size_t sections) {
  std::vector<KeyBindSection> out;
  for (std::size_t s = 0; s < sections; ++s) {
    KeyBindSection section{"S" + std::to_string(s), {}};
    for (std::size_t i = 0; i < lines_per_section; ++i) section.bindings.push_back({"k", "d"});
    out.push_back(section);
  }
  return out;
}

TEST(ModalKeys, KeybindingsScroll) {
  // 40 help lines on 30 rows: box 24, inner 22, max scroll 18, half 11.
  EXPECT_EQ(keybindings_page(30, 40).box, 24);
  EXPECT_EQ(keybindings_page(30, 40).half, 11);
  struct Case {
    uint16_t from;
    KeyEvent key;
    uint16_t want;
  };
  // Each case is {scroll before, key, scroll after}. Ctrl-d from 10 is clamped to 18 and Ctrl-u
  // from 5 saturates to 0. Plain 'd', 'u' and 'x' are unmapped and leave the scroll as it was.
  const Case cases[] = {
      {0, ch(U'G', term::kShift), 18},  {10, ch(U'd', term::kControl), 18}, {5, ch(U'd', term::kControl), 16},
      {5, ch(U'u', term::kControl), 0}, {5, ch(U'd'), 5},                   {5, ch(U'u'), 5},
      {5, ch(U'j'), 6},                 {18, k(KeyCode::Down), 18},         {0, ch(U'k'), 0},
      {7, k(KeyCode::Up), 6},           {9, ch(U'g'), 0},                   {9, ch(U'x'), 9},
  };
  for (const Case& c : cases) {
    // A fresh dialog per case, so no scroll carries from one case to the next.
    Modal m = Modal::keybindings("Keybindings", help_of(8, 4));  // 4 * (8 + 2) = 40 lines
    auto& d = std::get<KeybindingsDialog>(m.dialog);
    EXPECT_EQ(d.total_lines, 40);
    d.scroll = c.from;
    // No help key except a closing one gives a result; scrolling only changes the dialog.
    EXPECT_EQ(m.handle_input(c.key, 30), std::nullopt);
    EXPECT_EQ(d.scroll, c.want) << c.from;
  }
  // Fewer lines than fit: nothing scrolls.
  Modal small = Modal::keybindings("Keybindings", help_of(2, 1));
  // 2 bindings plus 2 give 4 lines, so the box is 8, inner 6 and max scroll 0: every downward key
  // leaves the scroll at 0.
  for (KeyEvent key : {ch(U'G'), ch(U'j'), ch(U'd', term::kControl)}) small.handle_input(key, 30);
  EXPECT_EQ(std::get<KeybindingsDialog>(small.dialog).scroll, 0);
  // Ctrl-q closes too, because the 'q' entry matches with any modifiers.
  for (KeyEvent key : {k(KeyCode::Esc), ch(U'q'), ch(U'q', term::kControl), ch(U'c', term::kControl), k(KeyCode::Enter)}) {
    EXPECT_EQ(small.handle_input(key, 30), ModalResult(modal_result::Close{}));
  }
}

TEST(ModalKeys, Confirm) {
  Modal m = Modal::confirm("Send annotations", "Exit?");
  // 'y' is in no confirm binding, so it neither confirms nor closes.
  EXPECT_EQ(m.handle_input(ch(U'y'), 24), std::nullopt);
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 24), ModalResult(modal_result::Confirmed{}));
  EXPECT_EQ(m.handle_input(ch(U'q'), 24), ModalResult(modal_result::Close{}));
  EXPECT_EQ(m.handle_input(k(KeyCode::Esc), 24), ModalResult(modal_result::Close{}));
}

std::vector<FilePickerItem> picker_items() {
  // The last path checks that lower-casing works on non-ASCII letters in both query and path.
  return {{"src/main.rs", 0, false, FileStatus::Modified},
          {"src/lib.rs", 1, true, FileStatus::Added},
          {"README.md", 2, false, FileStatus::Deleted},
          {"ÉCOLE/Über.txt", 3, false, FileStatus::Added}};
}

TEST(ModalKeys, FilePickerFilter) {
  struct Case {
    std::string_view query;
    std::vector<std::size_t> kept;
  };
  // Each case pairs a query with the item indices kept. "MAIN" matches after lower-casing, and
  // "rme" matches README.md as r, then m and e in "me.md". "école" matches "ÉCOLE" only once both
  // are lower-cased.
  const Case cases[] = {
      {"", {0, 1, 2, 3}}, {"mrs", {0}}, {"MAIN", {0}}, {"rs", {0, 1}}, {"rme", {2}}, {"über", {3}}, {"école", {3}}, {"zz", {}},
  };
  const auto items = picker_items();
  for (const Case& c : cases) {
    std::vector<std::size_t> filtered;
    // Starting at 3 shows the clamp: "rs" keeps two items, so the selection becomes 1; "zz" keeps
    // none, so it becomes 0.
    std::size_t selected = 3;
    Modal::update_filtered_indices(items, c.query, filtered, selected);
    EXPECT_EQ(filtered, c.kept) << c.query;
    EXPECT_EQ(selected, c.kept.empty() ? 0 : std::min<std::size_t>(3, c.kept.size() - 1)) << c.query;
  }
}

TEST(ModalKeys, FilePickerKeys) {
  Modal m = Modal::file_picker("Find File", picker_items());
  auto& d = std::get<FilePickerDialog>(m.dialog);
  // No path holds 'j', so the list goes empty and the next Enter has nothing to jump to.
  m.handle_input(ch(U'j'), 24);  // typed, not a move
  EXPECT_EQ(d.query, "j");
  EXPECT_TRUE(d.filtered.empty());
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 24), ModalResult(modal_result::Close{}));
  // Erasing the only character restores all four items.
  m.handle_input(k(KeyCode::Backspace), 24);
  EXPECT_EQ(d.filtered.size(), 4u);
  m.handle_input(ch(U'j', term::kControl), 24);
  m.handle_input(ch(U'n', term::kControl), 24);
  EXPECT_EQ(d.selected, 2u);
  m.handle_input(k(KeyCode::Down), 24);
  m.handle_input(k(KeyCode::Down), 24);
  // Two Downs from 2 stop at the last row, index 3.
  EXPECT_EQ(d.selected, 3u);
  m.handle_input(ch(U'p', term::kControl), 24);
  EXPECT_EQ(d.selected, 2u);
  // Alt-x is neither a binding nor typed text.
  m.handle_input(ch(U'x', term::kAlt), 24);  // other Alt characters do nothing
  EXPECT_EQ(d.query, "");
  for (char32_t c : std::u32string(U"src/l")) m.handle_input(ch(c), 24);
  EXPECT_EQ(d.filtered, (std::vector<std::size_t>{1}));
  // The selection of 2 was clamped into the single-row list.
  EXPECT_EQ(d.selected, 0u);
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 24), ModalResult(modal_result::JumpToFile{1, "src/lib.rs"}));
  m.handle_input(ch(U'w', term::kControl), 24);
  // Ctrl-w takes "l" off "src/l", leaving the slash; Alt-Backspace then takes the slash.
  EXPECT_EQ(d.query, "src/");
  m.handle_input(k(KeyCode::Backspace, term::kAlt), 24);
  EXPECT_EQ(d.query, "src");
  // 'q' is typed into the query; only Esc and Ctrl-c close the picker.
  EXPECT_EQ(m.handle_input(ch(U'q'), 24), std::nullopt);
  EXPECT_EQ(m.handle_input(ch(U'c', term::kControl), 24), ModalResult(modal_result::Close{}));
}

Modal annotations_modal() {
  std::vector<Annotation> notes(3);
  // The ids 10, 11 and 12 make each result show which row was selected.
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i].id = 10 + i;
  return Modal::annotations("Annotations", {"a | x | 1", "b | y | 2", "c | z | 3"}, notes);
}

TEST(ModalKeys, AnnotationList) {
  struct Case {
    std::vector<KeyEvent> keys;
    std::optional<ModalResult> result;
  };
  // Each case replays its keys on a fresh list and checks the last result. Three Downs stop at row
  // 2 (id 12), and j, k, Up come back to row 0 (id 10).
  const Case cases[] = {
      {{k(KeyCode::Enter)}, modal_result::JumpToAnnotation{10}},
      {{ch(U'j'), ch(U'e')}, modal_result::EditAnnotation{11}},
      {{k(KeyCode::Down), k(KeyCode::Down), k(KeyCode::Down), ch(U'd')}, modal_result::DeleteAnnotation{12}},
      {{ch(U'j'), ch(U'k'), k(KeyCode::Up), ch(U'd')}, modal_result::DeleteAnnotation{10}},
      {{ch(U'y')}, modal_result::CopyAnnotations{}},
      {{ch(U'q')}, modal_result::Close{}},
      {{ch(U'c', term::kControl)}, modal_result::Close{}},
      {{ch(U'c')}, std::nullopt},
      {{ch(U'o'), k(KeyCode::Enter)}, modal_result::ExportAnnotations{"annotations.txt"}},
  };
  for (const Case& c : cases) {
    Modal m = annotations_modal();
    std::optional<ModalResult> last;
    for (const KeyEvent& key : c.keys) last = m.handle_input(key, 24);
    EXPECT_EQ(last, c.result) << c.keys.size();
  }
  Modal m = annotations_modal();
  // An out-of-range selection makes Enter give nothing.
  std::get<AnnotationsDialog>(m.dialog).selected = 7;
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 24), std::nullopt);
}

TEST(ModalKeys, ExportPrompt) {
  Modal m = annotations_modal();
  auto& d = std::get<AnnotationsDialog>(m.dialog);
  m.handle_input(ch(U'o'), 24);
  ASSERT_EQ(d.export_input, "annotations.txt");
  // Replaces the prompt text and submits it with Enter.
  auto set_input = [&](std::string text) {
    d.export_input = std::move(text);
    return m.handle_input(k(KeyCode::Enter), 24);
  };
  EXPECT_EQ(set_input("  ../x  "), std::nullopt);
  EXPECT_EQ(d.error, "Path cannot contain '..'");
  EXPECT_EQ(set_input("   "), std::nullopt);
  EXPECT_EQ(d.error, "Path cannot be empty");
  // Ctrl-x is neither bound nor typed, so it returns before the error is cleared.
  m.handle_input(ch(U'x', term::kControl), 24);  // the error stays
  EXPECT_EQ(d.error, "Path cannot be empty");
  // Inside the prompt 'q' is text, and the edit clears the error.
  m.handle_input(ch(U'q'), 24);  // typed, not closing
  EXPECT_EQ(d.export_input, "   q");
  EXPECT_EQ(d.error, std::nullopt);
  EXPECT_EQ(set_input("  out/notes.md "), ModalResult(modal_result::ExportAnnotations{"out/notes.md"}));
  EXPECT_TRUE(d.export_input.has_value());  // stays until the viewer acts
  m.handle_input(ch(U'w', term::kControl), 24);
  // Ctrl-w removed the trailing "md " but kept the dot.
  EXPECT_EQ(d.export_input, "  out/notes.");
  m.handle_input(k(KeyCode::Esc), 24);
  EXPECT_EQ(d.export_input, std::nullopt);
  // The first Esc closed only the prompt; this one closes the dialog.
  EXPECT_EQ(m.handle_input(k(KeyCode::Esc), 24), ModalResult(modal_result::Close{}));
}

TEST(ModalKeys, GlobalSearch) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "item " + std::to_string(i) + "\n";
  const std::vector<FileDiff> files{make_file("a.txt", "", "one\n"), make_file("b.txt", "", text)};
  Modal m = Modal::global_search("Search", GlobalSearchState::build(files, 4));
  GlobalSearchState& s = *std::get<GlobalSearchDialog>(m.dialog).state;
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 25), std::nullopt);  // no results yet
  for (char32_t c : std::u32string(U"item")) m.handle_input(ch(c), 25);
  // Every one of the 60 "item" lines of b.txt matches; the one line of a.txt does not.
  ASSERT_EQ(s.results.size(), 60u);
  // 25 rows: page 10, 21 rows visible.
  for (int i = 0; i < 20; ++i) m.handle_input(k(KeyCode::Down), 25);
  // With 21 visible rows, row 20 is still on screen, so the list has not scrolled.
  EXPECT_EQ(s.list_scroll, 0u);
  m.handle_input(ch(U'n', term::kControl), 25);
  EXPECT_EQ(s.selected, 21u);
  // Moving to row 21 scrolls the list by one to keep it in view.
  EXPECT_EQ(s.list_scroll, 1u);
  m.handle_input(k(KeyCode::PageDown), 25);
  EXPECT_EQ(s.selected, 31u);
  m.handle_input(ch(U'd', term::kControl), 25);
  EXPECT_EQ(s.selected, 41u);
  // Ctrl+PageUp still pages up, since PageUp is bound with any modifiers.
  m.handle_input(k(KeyCode::PageUp, term::kControl), 25);
  EXPECT_EQ(s.selected, 31u);
  m.handle_input(k(KeyCode::End), 25);
  EXPECT_EQ(s.selected, 59u);
  // The last row sits at the bottom of the view: 60 results minus 21 visible rows gives a scroll
  // of 39.
  EXPECT_EQ(s.list_scroll, 39u);
  m.handle_input(k(KeyCode::Home), 25);
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.list_scroll, 0u);
  m.handle_input(ch(U'k', term::kControl), 25);
  // Up at the first row stays there.
  EXPECT_EQ(s.selected, 0u);
  const GlobalSearchEntry& first = s.entries()[s.results[0].entry_index];
  EXPECT_EQ(m.handle_input(k(KeyCode::Enter), 25),
            ModalResult(modal_result::JumpToSearchHit{first.file_index, first.row_index, Side::New,
                                                      std::string(first.path), first.line_number}));
  // Word and line erasing.
  for (char32_t c : std::u32string(U" 4")) m.handle_input(ch(c), 25);
  // " 4" made the query "item 4"; Ctrl-w takes the "4" and leaves "item ".
  m.handle_input(ch(U'w', term::kControl), 25);
  EXPECT_EQ(s.query, "item ");
  m.handle_input(k(KeyCode::Backspace, term::kAlt), 25);
  EXPECT_EQ(s.query, "");
  for (char32_t c : std::u32string(U"a b")) m.handle_input(ch(c), 25);
  // Meta-Backspace clears the whole "a b", not just one word.
  m.handle_input(k(KeyCode::Backspace, term::kMeta), 25);
  EXPECT_EQ(s.query, "");
  for (char32_t c : std::u32string(U"ab")) m.handle_input(ch(c), 25);
  // Ctrl-u clears the query here, unlike in the help where it scrolls.
  m.handle_input(ch(U'u', term::kControl), 25);
  EXPECT_EQ(s.query, "");
  m.handle_input(ch(U'x', term::kAlt), 25);
  EXPECT_EQ(s.query, "");
  // 'q' is text in the search query, not a way to close.
  m.handle_input(ch(U'q'), 25);
  EXPECT_EQ(s.query, "q");
  EXPECT_EQ(m.handle_input(k(KeyCode::Esc), 25), ModalResult(modal_result::Close{}));
}

}  // namespace
}  // namespace ombrel_cli
