// The viewer's dialogs: the keybindings help, the file picker, the
// annotation list with its export prompt, the search over all files and a
// confirmation. At most one is open, drawn over the finished frame
// (render/modal_view.cc); a key inside it, looked up in the dialog's key
// map (modal_keys.cc), either changes only the dialog or gives a
// ModalResult that the viewer carries out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command/diff/file_diff.h"
#include "term/buffer.h"
#include "term/event.h"
#include "term/layout.h"
#include "viewer/annotation.h"
#include "viewer/global_search.h"

namespace ombrel_cli {

namespace modal_result {
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
struct Confirmed {
  friend bool operator==(const Confirmed&, const Confirmed&) = default;
};
// The two jumps also carry the file's path, and a search hit its line's
// number on its side: they find the file and the line again when the
// files were reloaded while the dialog was open.
struct JumpToFile {
  std::size_t file_index = 0;
  std::string path;
  friend bool operator==(const JumpToFile&, const JumpToFile&) = default;
};
struct JumpToSearchHit {
  std::size_t file_index = 0;
  std::size_t row_index = 0;
  Side side = Side::New;
  std::string path;
  std::size_t line_number = 0;
  friend bool operator==(const JumpToSearchHit&, const JumpToSearchHit&) = default;
};
struct JumpToAnnotation {
  std::uint64_t id = 0;
  friend bool operator==(const JumpToAnnotation&, const JumpToAnnotation&) = default;
};
struct EditAnnotation {
  std::uint64_t id = 0;
  friend bool operator==(const EditAnnotation&, const EditAnnotation&) = default;
};
struct DeleteAnnotation {
  std::uint64_t id = 0;
  friend bool operator==(const DeleteAnnotation&, const DeleteAnnotation&) = default;
};
struct CopyAnnotations {
  friend bool operator==(const CopyAnnotations&, const CopyAnnotations&) = default;
};
struct ExportAnnotations {
  std::string path;
  friend bool operator==(const ExportAnnotations&, const ExportAnnotations&) = default;
};
}  // namespace modal_result

using ModalResult =
    std::variant<modal_result::Close, modal_result::Confirmed, modal_result::JumpToFile, modal_result::JumpToSearchHit,
                 modal_result::JumpToAnnotation, modal_result::EditAnnotation, modal_result::DeleteAnnotation,
                 modal_result::CopyAnnotations, modal_result::ExportAnnotations>;

// One titled group of the keybindings help: (key, description) pairs in
// display order.
struct KeyBindSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> bindings;
};

// One row of the file picker.
struct FilePickerItem {
  std::string path;
  std::size_t file_index = 0;
  bool viewed = false;
  FileStatus status = FileStatus::Modified;
};

struct KeybindingsDialog {
  std::string title;
  std::vector<KeyBindSection> sections;
  uint16_t scroll = 0;       // first help line shown
  uint16_t total_lines = 0;  // bindings + 2 per section
};

struct FilePickerDialog {
  std::string title;
  std::vector<FilePickerItem> items;
  std::vector<std::size_t> filtered;  // indices into items, ascending
  std::string query;
  std::size_t selected = 0;  // index into filtered
};

struct AnnotationsDialog {
  std::string title;
  std::vector<std::string> previews;
  std::vector<Annotation> annotations;  // in the order of previews
  std::optional<std::string> export_input;  // present while the prompt is open
  std::optional<std::string> error;
  std::size_t selected = 0;
};

struct GlobalSearchDialog {
  std::string title;
  std::unique_ptr<GlobalSearchState> state;
};

struct ConfirmDialog {
  std::string title;
  std::string message;
};

// The sizes the keybindings help derives from a terminal of `rows` rows:
// its box height, the lines inside it, the largest scroll and half a page.
struct KeybindingsPage {
  uint16_t box = 0;
  uint16_t inner = 0;
  uint16_t max_scroll = 0;
  uint16_t half = 0;
};
KeybindingsPage keybindings_page(uint16_t rows, uint16_t total_lines);

struct Modal {
  std::variant<KeybindingsDialog, FilePickerDialog, AnnotationsDialog, GlobalSearchDialog, ConfirmDialog> dialog;

  // Scroll 0; total lines = the sum of (bindings + 2) over the sections.
  static Modal keybindings(std::string title, std::vector<KeyBindSection> sections);
  // Every item listed, empty query.
  static Modal file_picker(std::string title, std::vector<FilePickerItem> items);
  // `annotations` in the order of `previews`, one line each.
  static Modal annotations(std::string title, std::vector<std::string> previews, std::vector<Annotation> annotations);
  static Modal global_search(std::string title, GlobalSearchState state);
  static Modal confirm(std::string title, std::string message);

  // The result of one key on a terminal `rows` rows high; none when the
  // key only changed the dialog (or nothing).
  std::optional<ModalResult> handle_input(const term::KeyEvent& key, uint16_t rows);

  // The items whose lower-cased path holds the lower-cased query's
  // characters in order (all for an empty query), in their own order;
  // `selected` is kept inside the new list.
  static void update_filtered_indices(const std::vector<FilePickerItem>& items, std::string_view query,
                                      std::vector<std::size_t>& filtered, std::size_t& selected);

  // Draws the dialog over the finished frame `area`.
  void render(term::Buffer& buf, const term::Rect& area) const;
};

}  // namespace ombrel_cli
