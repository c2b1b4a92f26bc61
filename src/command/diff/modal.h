// The viewer's dialogs: at most one is open, on top of the diff view. A key
// inside a dialog either changes only the dialog or gives a ModalResult the
// viewer acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "term/buffer.h"
#include "term/event.h"
#include "term/layout.h"

namespace ombrel_cli {

namespace modal_result {
struct Close {};
struct Confirm {};
struct Choose {
  std::string text;
  std::size_t index = 0;
};
struct OpenFile {
  std::size_t file_index = 0;
};
struct OpenFileAtRow {
  std::size_t file_index = 0;
  std::size_t row = 0;
};
struct JumpToAnnotation {
  std::uint64_t id = 0;
};
struct EditAnnotation {
  std::uint64_t id = 0;
};
struct DeleteAnnotation {
  std::uint64_t id = 0;
};
struct CopyAnnotations {};
struct ExportAnnotations {
  std::string path;
};
}  // namespace modal_result

using ModalResult =
    std::variant<modal_result::Close, modal_result::Confirm, modal_result::Choose, modal_result::OpenFile,
                 modal_result::OpenFileAtRow, modal_result::JumpToAnnotation, modal_result::EditAnnotation,
                 modal_result::DeleteAnnotation, modal_result::CopyAnnotations, modal_result::ExportAnnotations>;

// One section of the keybindings help: a title and (key, description)
// pairs.
struct KeyBindSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> bindings;
};

class Modal {
 public:
  // "Send annotations": `message` with Enter to confirm; q, Esc and
  // Control+c close it.
  static Modal confirm(std::string message);

  // The result of one key; none when the key only changed the dialog.
  std::optional<ModalResult> handle_input(const term::KeyEvent& key, uint16_t terminal_height);
  // Draws the dialog over the finished frame.
  void render(term::Buffer& buf, const term::Rect& screen) const;

 private:
  struct ConfirmDialog {
    std::string message;
  };
  using Dialog = std::variant<ConfirmDialog>;
  explicit Modal(Dialog d) : dialog_(std::move(d)) {}

  Dialog dialog_;
};

}  // namespace ombrel_cli
