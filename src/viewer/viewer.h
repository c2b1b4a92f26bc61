// The running viewer: its state, its dialog and editor, and what it needs
// from outside (the repository, the clipboard, the browser, the editor, the
// watcher, the terminal's event queue). Keys and mouse events are handled
// against a Viewer; the loop owns it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "command/diff/diff_options.h"
#include "ombrel/pr/pr_lookup.h"
#include "term/event.h"
#include "vcs/backend.h"
#include "viewer/annotation.h"
#include "viewer/frame_layout.h"
#include "viewer/global_search_indexer.h"
#include "viewer/key_chord.h"
#include "viewer/modal.h"
#include "viewer/state.h"
#include "viewer/watcher.h"

namespace ombrel_cli {

// What the viewer's commands do to the world around it. The loop gives the
// real ones; tests record them.
class ViewerEffects {
 public:
  virtual ~ViewerEffects() = default;
  // Puts text on the system clipboard; failures are ignored.
  virtual void copy_to_clipboard(const std::string& text) = 0;
  // Opens a link in the browser; failures are ignored.
  virtual void open_url(const std::string& url) = 0;
  // Hands the terminal to `argv` (the user's editor) until it ends, then
  // takes it back. Error: the terminal could not be left or re-entered.
  virtual std::expected<void, IoError> run_editor(const std::vector<std::string>& argv) = 0;
  // A terminal event that has already arrived, without waiting.
  virtual std::optional<term::Event> poll_ready() = 0;
  // Puts an event at the end of the loop's queue.
  virtual void push_event(const term::Event& event) = 0;
  // Starts watching for file changes; why not when it cannot.
  virtual std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> start_watcher() = 0;
};

struct Viewer {
  AppState state;
  std::optional<Modal> modal;
  std::optional<AnnotationEditor> editor;
  DiffOptions options;
  std::optional<PrInfo> pr;
  const VcsBackend* backend = nullptr;
  ViewerEffects* effects = nullptr;
  std::unique_ptr<WatchHandle> watch;
  // The lines of the search over all files, made in the background from
  // the files of `search_lines_generation` (see keep_search_lines).
  std::shared_ptr<GlobalSearchIndexer> search_lines;
  std::uint64_t search_lines_generation = 0;
};

// Starts making the search lines of the viewer's files in the background
// unless they are already being made from these files: Ctrl-F calls it
// before it opens the search, so that the first search opens at once and
// fills as the lines come, and a later one, over the same files, finds
// them made. An open search keeps the lines it was opened on.
void keep_search_lines(Viewer& viewer);

// Turns watch mode on with a new watcher, or leaves it off when none
// starts; the status line tells a watcher without its thread.
void start_watching(Viewer& viewer);

// Sizes of the terminal for one event: rows H, columns W, the diff viewport
// vh and the largest diff scroll (frame_geometry.h).
struct Geometry {
  uint16_t height = 0;
  uint16_t width = 0;
  uint16_t viewport = 0;
  uint16_t max_scroll = 0;
};

// The geometry of a terminal of `height` x `width` for the viewer's state:
// vh = diff_viewport(H); max = max_diff_scroll of the current file's rows
// (0 without files).
Geometry geometry_for(AppState& state, uint16_t height, uint16_t width);

// What the loop does after an event.
enum class Outcome { Continue, Quit, ConfirmedExit };

// One key press: the search prompt takes it while open, else the dialog,
// else the annotation editor, else the viewer command its key map binds.
// Error: the terminal failed around the external editor.
std::expected<Outcome, IoError> handle_key(Viewer& viewer, const term::KeyEvent& key, const Geometry& g);

// A viewer command, run by its key.
using ViewerCommand = std::expected<Outcome, IoError> (*)(Viewer& viewer, const Geometry& g);
using ViewerKeyBinding = KeyBinding<ViewerCommand>;

// The key maps of the viewer's commands: the keys of each pane, and the
// keys that work whichever pane has the focus. Every binding carries its
// key's name as the keybindings help shows it.
enum class KeyContext : unsigned char { Global, Sidebar, DiffView };
std::span<const ViewerKeyBinding> key_map(KeyContext context);

// The binding a key press runs with the focus on `focus`: the pane's map
// first, then the global one; null when neither binds the key.
const ViewerKeyBinding* find_viewer_binding(Focus focus, const term::KeyEvent& key);

// One mouse event, aimed by where the last frame put its boxes, the lines
// above the rows and the editor (`layout`; empty when the rows it was drawn
// from were dropped since).
void handle_mouse(Viewer& viewer, const term::MouseEvent& event, const Geometry& g, const FrameLayout& layout);

// Scrolls the sidebar so that its highlighted row is among the
// sidebar_rows(H) rows it shows.
void keep_sidebar_row_in_view(AppState& state, const Geometry& g);

// Scrolls the diff so that `row` is at least 10 rows from the window's top
// and 13 from its foot where the file allows; nothing for no row.
void reveal_row(AppState& state, std::optional<std::size_t> row, const Geometry& g);

// The annotation list dialog over the notes, oldest first.
Modal annotations_dialog(const AppState& state);

// What a dialog's result does; the confirmed exit ends the viewer.
Outcome apply_modal_result(Viewer& viewer, const ModalResult& result, const Geometry& g);

// Closes the editor, storing its text: a new note is added, an edited one
// updated, or removed when its text was cleared; a new blank note is
// dropped.
void submit_editor(Viewer& viewer);

// The editor for "i": the selection's lines, else the focused hunk, else
// the whole file. None when a selection covers no line (it is cleared).
std::optional<AnnotationEditor> editor_for_annotate(AppState& state);

// The editor opened on an existing note.
AnnotationEditor editor_for_existing(const Annotation& note);

// The command line of the external editor: $EDITOR (else "vim"), "+N" for
// the focused hunk's first line when there is one, and the file's path
// joined to `root` (as given when there is no root).
std::vector<std::string> editor_command(AppState& state, const std::optional<std::string>& editor_env,
                                        const std::optional<std::filesystem::path>& root);

// The help table of the keybindings dialog. It names exactly the keys that
// the key maps bind, each as its binding's label; a row may name several
// ("j/k or up/down", "q / esc").
std::vector<KeyBindSection> help_sections();

}  // namespace ombrel_cli
