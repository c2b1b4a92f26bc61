// global_search_bench DIR QUERY...
//   Builds the search state of 1,000 generated files of 100 lines each
//   (100,000 entries) and writes their search texts to DIR/lines.txt, one a
//   line. Then, on standard output:
//     "query {q} {results} {ms}"  median of 9 runs of the search for each
//                                 QUERY, typed whole;
//     "keystroke {p95 ms}"        the 95th percentile of one keystroke while
//                                 every QUERY is typed character by character;
//     "sidebar {ms}"              median of 15 frames of the file tree of
//                                 20,000 files in a 35 x 60 panel;
//     "open {ms}"                 median over 5 fresh viewers of a review of
//                                 1,000 changed files of 300 lines (304,000
//                                 entries) of the first Ctrl-F, pressed as the
//                                 review has loaded, to its dialog drawn at
//                                 120 x 40;
//     "open-later {ms}"           the same for the next Ctrl-F after Esc;
//     "index {ms}"                from that first Ctrl-F until a query typed
//                                 at once has all its results.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "command/diff/theme.h"
#include "viewer/app.h"
#include "viewer/file_tree.h"
#include "viewer/global_search.h"
#include "viewer/render/sidebar.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

using namespace ombrel_cli;

namespace {

double ms_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<FileDiff> generated_files() {
  static const char* kWords[] = {"let",    "const",  "value",   "return", "if",      "else",   "parser", "token",
                                 "buffer", "render", "width",   "height", "config",  "error",  "result", "index",
                                 "string", "vector", "options", "state",  "handler", "update", "cache",  "line"};
  std::mt19937 rng(7);
  std::vector<FileDiff> files;
  for (int f = 0; f < 1000; ++f) {
    FileDiff file;
    file.path = "src/module" + std::to_string(f % 40) + "/file_" + std::to_string(f) + ".rs";
    file.status = FileStatus::Added;
    for (int l = 0; l < 100; ++l) {
      std::string line = "    ";
      const int words = 3 + static_cast<int>(rng() % 6);
      for (int w = 0; w < words; ++w) {
        line += kWords[rng() % std::size(kWords)];
        line += (rng() % 4 == 0) ? "_" : " ";
      }
      line += std::to_string(rng() % 1000) + ";\n";
      file.new_content += line;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// 1,000 files of 300 lines, four lines of each changed: 304,000 entries.
std::vector<FileDiff> review_files() {
  std::vector<FileDiff> files;
  for (int f = 0; f < 1000; ++f) {
    FileDiff file;
    file.path = "dir" + std::to_string(f % 50) + "/file" + std::to_string(f) + ".py";
    for (int l = 0; l < 300; ++l) {
      const std::string line = l % 2 == 0 ? "def f" + std::to_string(l) + "(): return " + std::to_string(l * f)
                                          : "    x = compute(" + std::to_string(l) + ", value_" + std::to_string(f) + ")";
      file.old_content += line + "\n";
      file.new_content += (l % 75 == 0 ? line + " + changed" : line) + "\n";
    }
    files.push_back(std::move(file));
  }
  return files;
}

// Ctrl-F on `v` and the frame it draws; milliseconds.
double open_search(Viewer& v, term::Buffer& buf) {
  const Geometry g = geometry_for(v.state, buf.area().height, buf.area().width);
  const auto begin = std::chrono::steady_clock::now();
  (void)handle_key(v, term::KeyEvent::character(U'f', term::kControl), g);
  v.modal->render(buf, buf.area());
  return ms_since(begin);
}

void bench_open() {
  const std::vector<FileDiff> files = review_files();
  std::vector<double> first, later, complete;
  for (int run = 0; run < 5; ++run) {
    std::string warnings;
    Viewer v;
    v.state = initial_state(files, DiffOptions{}, std::nullopt, std::nullopt, "git", warnings);
    term::Buffer buf(term::Rect{0, 0, 120, 40});
    const auto pressed = std::chrono::steady_clock::now();
    first.push_back(open_search(v, buf));
    const Geometry g = geometry_for(v.state, 40, 120);
    for (char c : std::string("compute value_99")) (void)handle_key(v, term::KeyEvent::character(c), g);
    auto& search = *std::get<GlobalSearchDialog>(v.modal->dialog).state;
    search.wait_for_all_lines();
    complete.push_back(ms_since(pressed));
    (void)handle_key(v, term::KeyEvent::key(term::KeyCode::Esc), g);
    later.push_back(open_search(v, buf));
  }
  std::printf("open %.3f\nopen-later %.3f\nindex %.3f\n", median(first), median(later), median(complete));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: global_search_bench DIR QUERY...\n");
    return 2;
  }
  const std::vector<FileDiff> files = generated_files();
  GlobalSearchState state = GlobalSearchState::build(files, 4);
  {
    std::ofstream out(std::string(argv[1]) + "/lines.txt", std::ios::binary);
    for (const GlobalSearchEntry& e : state.entries()) out << e.search_text << '\n';
  }
  std::vector<double> keystrokes;
  for (int q = 2; q < argc; ++q) {
    const std::string query = argv[q];
    std::vector<double> runs;
    for (int run = 0; run < 9; ++run) {
      // From an empty query, so that each run searches every entry.
      state.query.clear();
      state.refilter();
      state.query = query;
      const auto begin = std::chrono::steady_clock::now();
      state.refilter();
      runs.push_back(ms_since(begin));
    }
    std::printf("query %s %zu %.3f\n", query.c_str(), state.results.size(), median(runs));
    state.query.clear();
    for (char c : query) {
      const auto begin = std::chrono::steady_clock::now();
      state.push_char(static_cast<unsigned char>(c));
      keystrokes.push_back(ms_since(begin));
    }
  }
  std::sort(keystrokes.begin(), keystrokes.end());
  std::printf("keystroke %.3f\n", keystrokes[std::min(keystrokes.size() - 1, keystrokes.size() * 95 / 100)]);

  std::vector<FileDiff> tree_files;
  for (int f = 0; f < 20000; ++f) {
    FileDiff file;
    file.path = "pkg" + std::to_string(f % 20) + "/dir" + std::to_string(f % 200) + "/sub" + std::to_string(f % 7) +
                "/file_" + std::to_string(f) + ".txt";
    tree_files.push_back(std::move(file));
  }
  theme::offer(Theme::defaults(ThemeMode::Dark));
  const std::vector<SidebarItem> items = build_file_tree(tree_files);
  const std::set<std::string> collapsed;
  const std::vector<std::size_t> visible = build_sidebar_visible_indices(items, collapsed);
  std::set<std::size_t> viewed;
  for (std::size_t i = 0; i < tree_files.size(); i += 3) viewed.insert(i);
  render::SidebarInput in;
  in.items = items;
  in.visible = visible;
  in.collapsed_dirs = &collapsed;
  in.viewed_files = &viewed;
  in.focused = true;
  in.file_count = tree_files.size();
  std::vector<double> frames;
  for (int run = 0; run < 15; ++run) {
    term::Buffer buf(term::Rect{0, 0, 35, 60});
    const auto begin = std::chrono::steady_clock::now();
    render::render_sidebar(buf, buf.area(), in);
    frames.push_back(ms_since(begin));
  }
  std::printf("sidebar %.3f\n", median(frames));
  bench_open();
  return 0;
}
