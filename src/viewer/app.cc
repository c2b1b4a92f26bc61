/*
 * Runs the interactive diff viewer from loaded file diffs to exit. run_app_internal builds the
 * starting AppState with initial_state, enters the screen, wires LoopEffects into the Viewer and
 * calls run_loop. Each turn of the loop applies watcher events and pending reloads, draws a frame
 * with draw_frame, and passes queued keys and mouse events to handle_key and handle_mouse.
 * LoopEffects gives the handlers the clipboard tools, the URL opener, an outside editor and the
 * event queue. After the loop the screen is left, reload warnings go to standard error, and on a
 * confirmed exit the notes are printed as Markdown.
 */
#include "viewer/app.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <fmt/format.h>

#include "command/diff/local_diffs.h"
#include "command/diff/palettes.h"
#include "command/diff/pr_files.h"
#include "command/diff/theme.h"
#include "common/process.h"
#include "output/outside_text.h"
#include "term/event_reader.h"
#include "term/screen.h"
#include "term/spinner.h"
#include "term/widgets.h"
#include "viewer/frame_geometry.h"
#include "viewer/render/diff_view.h"
#include "viewer/render/footer.h"
#include "viewer/review_marks.h"
#include "viewer/viewer.h"

namespace ombrel_cli {
namespace {

namespace cr = commit_reference;

// The loop waits at most this long for input before turning again, so watcher events and finished
// URL openers are handled even when no key is pressed.
constexpr std::chrono::milliseconds kInputWait{100};

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives none, while a set but empty one gives an empty string, which still
  // counts as present in the checks below.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool on_path(const std::string& program) {
  const auto path = env_text("PATH");
  if (!path) return false;
  std::size_t start = 0;
  // Each PATH entry is tried in order, and the "<=" lets a trailing empty entry be checked. An
  // empty entry stands for the current directory, so "/usr/bin::/bin" tries "/usr/bin/x", "./x"
  // and "/bin/x". An unset PATH finds nothing.
  while (start <= path->size()) {
    const std::size_t colon = path->find(':', start);
    const std::string dir = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// The real world of a running viewer: the terminal, its event queue, the
// clipboard tools, the browser opener and the editor.
class LoopEffects : public ViewerEffects {
 public:
  // The screen, reader and queue are held by reference and must outlive this object; the root is
  // copied.
  LoopEffects(term::Screen& screen, term::EventReader& events, std::deque<term::Event>& queue,
              const std::optional<std::filesystem::path>& root)
      : screen_(screen), events_(events), queue_(queue), root_(root) {}

  ~LoopEffects() override {
    // Openers still running at this point are tried once more and then left unwaited.
    for (pid_t pid : openers_) (void)common::try_reap(pid);
  }

  void copy_to_clipboard(const std::string& text) override {
    std::vector<std::string> argv;
    // A Wayland session with wl-copy comes first. Without wl-copy it falls through to the X
    // checks, where xclip is preferred over xsel. If no tool is found the copy does nothing, and
    // the tool's result is ignored either way.
    if (env_text("WAYLAND_DISPLAY") && on_path("wl-copy")) {
      argv = {"wl-copy"};
    } else if (env_text("DISPLAY")) {
      if (on_path("xclip")) {
        argv = {"xclip", "-selection", "clipboard"};
      } else if (on_path("xsel")) {
        argv = {"xsel", "--clipboard", "--input"};
      }
    }
    if (argv.empty()) return;
    (void)common::run_silenced(common::ProcessSpec{.argv = std::move(argv), .stdin_bytes = text});
  }

  void open_url(const std::string& url) override {
    // xdg-open is started without waiting, and its pid is kept so reap_openers can collect it once
    // it ends. A failed start is ignored.
    auto pid = common::start_silenced(common::ProcessSpec{.argv = {"xdg-open", url}});
    if (pid) openers_.push_back(*pid);
  }

  std::expected<void, IoError> run_editor(const std::vector<std::string>& argv) override {
    // The screen is left before the editor runs on the terminal and entered again afterwards, then
    // cleared before the next frame. The editor's own result is ignored; only failures to leave or
    // re-enter are reported.
    if (auto left = screen_.leave(); !left) return left;
    (void)common::run_on_terminal(common::ProcessSpec{.argv = argv}, screen_.input_fd());
    if (auto back = screen_.reenter(); !back) return back;
    screen_.clear();
    return {};
  }

  std::optional<term::Event> poll_ready() override {
    // A zero timeout only takes an event that is already waiting, and a read error is treated as
    // no event.
    auto e = events_.poll(std::chrono::milliseconds(0));
    if (!e || !*e) return std::nullopt;
    return **e;
  }

  // Pushed events land on the queue run_loop is draining, so they are handled before the next
  // frame is drawn.
  void push_event(const term::Event& event) override { queue_.push_back(event); }

  std::expected<std::unique_ptr<WatchHandle>, WatchSetupError> start_watcher() override {
    return setup_watcher(root_);
  }

  // Browser openers that have ended are reaped, never waited for.
  void reap_openers() {
    // A pid is dropped from the list once try_reap returns true for it.
    std::erase_if(openers_, [](pid_t pid) { return common::try_reap(pid); });
  }

 private:
  term::Screen& screen_;
  term::EventReader& events_;
  std::deque<term::Event>& queue_;
  std::optional<std::filesystem::path> root_;
  std::vector<pid_t> openers_;
};

// The hint bar below a fresh drag selection.
void draw_selection_hint(term::Buffer& buf, const Viewer& v, const FrameLayout& layout, uint16_t height,
                         uint16_t width) {
  const AppState& s = v.state;
  // The hint shows only for a finished selection with its hint flag set, and not while an editor
  // or a modal is open.
  if (!s.selection_hint || !s.selection.active() || s.drag_active || v.editor || v.modal) return;
  // The hint goes just below the selection's last row, whichever end that is. Nothing is drawn if
  // that row is scrolled above the view.
  const std::size_t last = std::max(s.selection.start_row, s.selection.end_row);
  if (last < s.scroll) return;
  const std::size_t visible = last - s.scroll;
  // Overlay gaps placed above the row push it down by their heights. For example, last row 12 at
  // scroll 10 gives visible 2; one gap at position 1 of height 4 gives gaps 4, so row is 6 plus
  // the context rows, the header rows and 2.
  std::size_t gaps = 0;
  for (const OverlayGap& g : layout.overlay_gaps) {
    if (g.position < visible) gaps += g.height;
  }
  const std::size_t t = header_rows(s.stacked_mode);
  const std::size_t row = visible + gaps + layout.context_rows + t + 2;
  // The hint is skipped if it would land on or below the footer.
  if (row + kFooterRows >= height) return;
  const uint16_t sw = sidebar_columns(s.show_sidebar, width);
  const Side side = *s.selection.side;
  const bool alone = s.fullscreen.has_value();
  // A fullscreen panel uses the lone layout; otherwise the selection's side picks the old or the
  // new panel.
  const PanelColumns columns = alone                ? lone_panel(sw, width)
                               : side == Side::Old ? old_panel(sw, width)
                                                   : new_panel(sw, width);
  const uint16_t start = columns.x;
  const uint16_t panel = columns.width;
  if (panel == 0) return;
  const uint16_t gutter = gutter_width(side == Side::New && !alone);
  // The hint is at most 27 columns wide and starts after the gutter, moved left when needed to
  // stay inside the panel. A 100-column panel with a 6-column gutter starts at offset 6, and a
  // 30-column panel starts at offset 2 (the smaller of 6 and 30 − 28). A 20-column panel starts at
  // offset 0 and is cut to 20 columns.
  const uint16_t x = static_cast<uint16_t>(start + std::min<uint16_t>(gutter, term::sat_sub(panel, 28)));
  const term::Rect area{x, static_cast<uint16_t>(row), std::min<uint16_t>(panel, 27), 1};
  term::clear_area(buf, area);
  const Theme& th = theme::get();
  const term::Style key{.fg = th.text_primary, .add = term::kBold};
  const term::Style text = term::Style::fg_only(th.text_muted);
  term::Paragraph p;
  p.lines.emplace_back(std::vector<term::Span>{
      {" i", key}, {" annotate ", text}, {"y", key}, {" copy ", text}, {"esc", key}, {"   ", text}});
  p.style.bg = th.bar_bg;
  p.render(buf, area);
}

// Draws one frame; with files, `layout` becomes where it put what the mouse
// aims at.
void draw_frame(term::Buffer& buf, Viewer& v, const std::string& label, FrameLayout& layout) {
  AppState& s = v.state;
  const term::Rect screen = buf.area();
  // With no files, a bordered box says there are no changes and tells whether watching is on or
  // why it is off; layout is left as it was.
  if (s.files.empty()) {
    const Theme& th = theme::get();
    term::Block block;
    block.borders = term::kAllBorders;
    block.title = term::Line::raw(" Git Review ");
    term::Paragraph p;
    p.block = block;
    const std::string watch = s.watching                     ? std::string(" (watching for changes...)")
                              : !s.watch_off_notice.empty() ? fmt::format(" ({})", s.watch_off_notice)
                                                             : std::string();
    p.lines.push_back(term::Line::raw(fmt::format("No changes detected.{}", watch),
                                      term::Style::fg_only(th.text_primary)));
    p.render(buf, screen);
  } else {
    render::DiffViewInput input;
    input.rows = s.current_rows();
    input.hunks = s.get_hunks();
    input.highlighters = &s.get_highlighters();
    input.scopes = &s.get_scope_indexes();
    // A file with no viewed hunks gets this shared empty set, so input.viewed_hunks is never null.
    static const std::set<std::size_t> kNone;
    auto viewed = s.viewed_hunks.find(s.file().path);
    input.viewed_hunks = viewed == s.viewed_hunks.end() ? &kNone : &viewed->second;
    // An absent editor or pull request is passed as a null pointer.
    input.editor = v.editor ? &*v.editor : nullptr;
    input.pr = v.pr ? &*v.pr : nullptr;
    input.review_label = label;
    layout = render::render_diff(buf, screen, s, input);
    draw_selection_hint(buf, v, layout, screen.height, screen.width);
  }
  // The modal is drawn last, over the whole screen.
  if (v.modal) v.modal->render(buf, screen);
}

std::string review_label(Viewer& v) {
  if (v.state.title) return *v.state.title;
  // Without a title, the label is the backend's current branch, asked for on every frame that has
  // files.
  return get_current_branch(*v.backend);
}

std::expected<void, IoError> write_export(const std::string& text) {
  // The notes quote the repository's paths and lines, and a pull request's
  // comments: on a terminal they are shown, not obeyed.
  std::string out = outside_text_for(STDOUT_FILENO, text) + "\n";
  // The export gets a final newline because the formatted notes have their trailing white space
  // trimmed. A failed write or flush reports the last OS error.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

// Reloads the files; a failed reload keeps everything and gives the warning
// to show once the terminal is back.
void reload_files(Viewer& v, std::optional<std::set<std::string>> changed, std::vector<std::string>& warnings) {
  // In pull-request mode the diffs are fetched again and the viewed state is synced; otherwise
  // they are loaded through the backend. On failure, reload_pending is cleared so the loop does
  // not retry every turn, and the state is kept. The warning is held until the screen is left.
  if (v.pr) {
    auto files = fetch_pr_file_diffs(*v.pr);
    if (!files) {
      v.state.reload_pending = false;
      warnings.push_back(fmt::format("Warning: failed to reload PR diffs: {}\n", files.error()));
      return;
    }
    v.state.reload(std::move(*files), std::move(changed));
    sync_viewed_files_from_github(v.state);
    return;
  }
  auto files = load_file_diffs(v.options, *v.backend);
  if (!files) {
    v.state.reload_pending = false;
    warnings.push_back(fmt::format("Warning: failed to reload diffs: {}\n", files.error().message()));
    return;
  }
  v.state.reload(std::move(*files), std::move(changed));
}

// Confirmed differs from Quit only in that the notes are printed afterwards.
enum class Exit { Quit, Confirmed };

std::expected<Exit, IoError> run_loop(Viewer& v, term::Screen& screen, term::EventReader& events,
                                      std::deque<term::Event>& queue, LoopEffects& effects,
                                      std::vector<std::string>& warnings) {
  // The paths reported changed by the last watcher event, passed on to the reload.
  std::optional<std::set<std::string>> pending;
  FrameLayout layout;  // of the last frame drawn with files
  const FrameLayout kNoLayout;
  while (true) {
    if (v.watch) {
      // At most one watcher event is taken per turn. It marks a reload and replaces the pending
      // paths.
      if (auto event = v.watch->try_recv()) {
        v.state.reload_pending = true;
        pending = std::move(event->changed_paths);
      }
    }
    if (v.state.reload_pending) {
      reload_files(v, std::move(pending), warnings);
      pending.reset();
    }
    // Finished URL openers are collected every turn, so none lingers as a zombie.
    effects.reap_openers();
    // An open search shows the lines made since the last frame.
    if (v.modal) {
      if (auto* search = std::get_if<GlobalSearchDialog>(&v.modal->dialog)) search->state->take_new_lines();
    }
    if (!v.state.files.empty()) v.state.update_search_matches();
    // The label is computed only when there are files, since the empty view does not show it.
    const std::string label = v.state.files.empty() ? std::string() : review_label(v);
    if (auto drawn = screen.draw([&](term::Buffer& buf) { draw_frame(buf, v, label, layout); }); !drawn) {
      return std::unexpected(drawn.error());
    }
    // With nothing queued, the loop waits up to kInputWait for one event; a timeout falls through
    // and the loop draws again.
    if (queue.empty()) {
      auto e = events.poll(kInputWait);
      if (!e) return std::unexpected(e.error());
      if (*e) queue.push_back(**e);
    }
    while (!queue.empty()) {
      // The event is copied out before popping, because a reference into the deque would dangle
      // after pop_front.
      const term::Event event = queue.front();
      queue.pop_front();
      const term::ResizeEvent size = screen.size();
      // Geometry is recomputed for each event from the current size, since an earlier event in the
      // same drain may have changed the state.
      const Geometry g = geometry_for(v.state, size.rows, size.columns);
      if (const auto* key = std::get_if<term::KeyEvent>(&event)) {
        // Only presses are handled; releases and any other key kinds are skipped.
        if (key->kind != term::KeyKind::Press) continue;
        auto outcome = handle_key(v, *key, g);
        if (!outcome) return std::unexpected(outcome.error());
        if (*outcome == Outcome::Quit) return Exit::Quit;
        if (*outcome == Outcome::ConfirmedExit) return Exit::Confirmed;
      } else if (const auto* mouse = std::get_if<term::MouseEvent>(&event)) {
        // A key or click since the frame may have dropped the rows it shows.
        const bool current = layout.cache_generation == v.state.cache_generation;
        // The last frame's layout is used only if its cache generation matches the state's;
        // otherwise the mouse event is handled with an empty layout.
        handle_mouse(v, *mouse, g, current ? layout : kNoLayout);
      }
    }
  }
}

}  // namespace

std::optional<std::string> review_title(const DiffOptions& options, const std::optional<PrInfo>& pr) {
  // For example, pull request 12 with base "main" and head "feature" gives "PR #12
  // (main...feature)". Without a pull request, the title follows the commit references.
  if (pr) return fmt::format("PR #{} ({}...{})", pr->number, pr->base_ref, pr->head_ref);
  if (!options.references) return std::nullopt;
  // A single reference is shown as is, a range as "a..b", a merge-base range as "a...b", and any
  // other kind as "a..-".
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, cr::Single>) {
          return r.reference;
        } else if constexpr (std::is_same_v<T, cr::Range>) {
          return fmt::format("{}..{}", r.from, r.to);
        } else if constexpr (std::is_same_v<T, cr::MergeBaseRange>) {
          return fmt::format("{}...{}", r.from, r.to);
        } else {
          return fmt::format("{}..-", r.from);
        }
      },
      *options.references);
}

AppState initial_state(std::vector<FileDiff> files, const DiffOptions& options, const std::optional<PrInfo>& pr,
                       std::optional<std::vector<StackedCommitInfo>> stacked, std::string backend_name,
                       std::string& warnings) {
  AppState s;
  s.files = std::move(files);
  s.sidebar_items = build_file_tree(s.files);
  s.sidebar_visible = build_sidebar_visible_indices(s.sidebar_items, {});
  bool focused = false;
  if (options.focus) {
    // The focused file must match a path exactly. Its sidebar row falls back to 0 when the file
    // has no visible row.
    auto it = std::find_if(s.files.begin(), s.files.end(), [&](const FileDiff& f) { return f.path == *options.focus; });
    if (it != s.files.end()) {
      s.current_file = static_cast<std::size_t>(it - s.files.begin());
      s.sidebar_selected = s.sidebar_visible_index_for_file(s.current_file).value_or(0);
      focused = true;
    } else {
      // A missing focus file only produces a warning, and the first file is used as below.
      warnings += fmt::format("\x1b[93mwarning:\x1b[0m --focus file '{}' not found in diff, using first file\n",
                              *options.focus);
    }
  }
  if (!focused) {
    // Without focus, the first visible sidebar row that is a file is selected, skipping other
    // entries. If there is none, current_file and sidebar_selected keep their defaults.
    for (std::size_t pos = 0; pos < s.sidebar_visible.size(); ++pos) {
      if (const auto* f = std::get_if<SidebarFile>(&s.sidebar_items[s.sidebar_visible[pos]])) {
        s.current_file = f->file_index;
        s.sidebar_selected = pos;
        break;
      }
    }
  }
  s.recount_totals();
  s.wrap_lines = options.wrap;
  s.backend_name = std::move(backend_name);
  if (!s.files.empty()) {
    const auto hunks = s.get_hunks();
    if (!hunks.empty()) {
      // Scrolling starts five rows above the first hunk, clamped to 0 and capped at 65535. A first
      // hunk at row 12 gives 7; one at row 3 gives 0.
      s.scroll = static_cast<uint16_t>(std::min<std::size_t>(hunks.front() > 5 ? hunks.front() - 5 : 0, 65535));
      s.current_hunk = 0;
    }
  }
  s.title = review_title(options, pr);
  if (stacked) {
    s.stacked_commits = std::move(*stacked);
    s.stacked_mode = true;
    s.stacked_index = 0;
  }
  // Marks the search results stale, so matches are computed before the first frame.
  s.search_dirty = true;
  return s;
}

std::expected<void, IoError> run_app_internal(DiffOptions options, std::optional<PrInfo> pr,
                                              std::vector<FileDiff> files,
                                              std::optional<std::vector<StackedCommitInfo>> stacked,
                                              std::unique_ptr<VcsBackend> backend) {
  install_viewer_theme(options.theme);
  std::string warnings;
  Viewer v;
  v.state = initial_state(std::move(files), options, pr, std::move(stacked), backend->name(), warnings);
  // Focus warnings are written before the screen is entered, so they stay visible.
  if (!warnings.empty()) {
    std::fputs(warnings.c_str(), stderr);
    std::fflush(stderr);
  }
  if (pr) {
    // In pull-request mode the viewed state is synced once before the screen opens, with a spinner
    // on standard output.
    Spinner spinner(stdout, fmt::format("Syncing viewed status for {} files", v.state.files.size()));
    sync_viewed_files_from_github(v.state);
    spinner.succeed(fmt::format("{} files marked as viewed", v.state.viewed_files.size()));
  }
  v.options = std::move(options);
  v.pr = std::move(pr);
  // The Viewer keeps a raw pointer, while the unique_ptr in this function owns the backend and
  // outlives run_loop.
  v.backend = backend.get();

  auto screen = term::Screen::enter();
  if (!screen) return std::unexpected(screen.error());
  std::deque<term::Event> queue;
  term::EventReader events((*screen)->input_fd());
  LoopEffects effects(**screen, events, queue, backend->working_tree_root());
  // v.effects points to this local, which stays valid for the loop below.
  v.effects = &effects;
  // Watching is started only for local diffs, never for pull requests.
  if (v.options.watch && !v.pr) start_watching(v);

  std::vector<std::string> reload_warnings;
  auto exit = run_loop(v, **screen, events, queue, effects, reload_warnings);
  // The watcher is stopped before the screen is left.
  v.watch.reset();
  auto left = (*screen)->leave();
  // Reload warnings are printed after leaving the screen, passed through outside_text_for for
  // standard error.
  for (const std::string& w : reload_warnings) std::fputs(outside_text_for(STDERR_FILENO, w).c_str(), stderr);
  std::fflush(stderr);
  // A loop error is reported ahead of a failure to leave the screen. The notes are printed only
  // when both succeeded and the exit was confirmed.
  if (!exit) return std::unexpected(exit.error());
  if (!left) return left;
  if (*exit == Exit::Confirmed) return write_export(v.state.format_annotations_for_export());
  return {};
}

std::expected<void, IoError> run_app_with_pr(DiffOptions options, PrInfo pr, std::unique_ptr<VcsBackend> backend) {
  auto files = load_pr_file_diffs(pr);
  // A failed pull-request load prints the error and ends the process at once with status 1 through
  // _Exit, which skips exit handlers and destructors. Standard output is flushed first, since
  // _Exit need not flush streams.
  if (!files) {
    std::fflush(stdout);
    std::fprintf(stderr, "\x1b[91merror:\x1b[0m %s\n", outside_text_for(STDERR_FILENO, files.error()).c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  return run_app_internal(std::move(options), std::move(pr), std::move(*files), std::nullopt, std::move(backend));
}

}  // namespace ombrel_cli
