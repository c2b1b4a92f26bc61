// The state of the viewer's search over every line of every file: the
// searchable lines, the query and its ranked results, the list and preview
// offsets, and the rows and highlighters the preview fills in on first use.
//
// One state lives for one opening of the search dialog, on the viewer's
// thread. Drawing only reads it, apart from the two caches, which it fills
// through const access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/file_diff.h"
#include "command/diff/fuzzy_matcher.h"
#include "command/diff/highlight/file_highlighter.h"
#include "command/diff/search.h"
#include "command/diff/side_by_side.h"

namespace ombrel_cli {

// At most this many results are kept, the best first.
inline constexpr std::size_t kGlobalSearchLimit = 500;

// The kind of row a line comes from; drawn as ' ', '+', '-', '~'.
enum class SearchLineKind : uint8_t { Context, Added, Removed, Modified };

// One searchable line. `search_text` is "{path}:{line_number}  {text}",
// the only text the matcher sees. The three texts are views into the
// state that made the entry (`path` and `text` are the two ends of
// `search_text`) and live as long as it.
struct GlobalSearchEntry {
  std::string_view text;
  std::string_view path;
  std::string_view search_text;
  std::size_t file_index = 0;
  std::size_t row_index = 0;
  std::size_t line_number = 0;
  Side side = Side::New;
  SearchLineKind kind = SearchLineKind::Context;
};

// A file as it was when the search opened, for the preview.
struct FileSnapshot {
  std::string path;
  std::string old_content;
  std::string new_content;
  std::vector<LineAnchor> old_anchors;
  std::vector<LineAnchor> new_anchors;
  unsigned tab_width = 4;
  // The bytes of a side that is not UTF-8 (FileDiff::old_bytes).
  std::optional<std::string> old_bytes;
  std::optional<std::string> new_bytes;
};

// One hit: its entry, its score (higher is better) and the code-point
// positions in the entry's search_text that the query matched, term after
// term.
struct ScoredResult {
  std::size_t entry_index = 0;
  uint32_t score = 0;
  std::vector<uint32_t> positions;

  friend bool operator==(const ScoredResult&, const ScoredResult&) = default;
};

struct GlobalSearchState {
  std::string query;
  std::vector<GlobalSearchEntry> entries;
  std::vector<ScoredResult> results;
  std::vector<FileSnapshot> snapshots;
  std::unique_ptr<FuzzyMatcher> matcher;
  std::size_t selected = 0;
  std::size_t list_scroll = 0;
  std::size_t list_h_scroll = 0;
  int32_t preview_scroll = 0;
  std::size_t preview_h_scroll = 0;

  // The lines of `files`: an unchanged row gives its new side, a removed
  // or added row its one side, a changed pair its old side then its new
  // side; a side of white space only gives nothing; binary files give
  // nothing but keep their snapshot. No search runs yet.
  static GlobalSearchState build(std::span<const FileDiff> files, unsigned tab_width);

  // Runs the query over every entry: the 500 best by score, ties in entry
  // order. An empty query gives none. Selection and offsets go back to 0
  // (the list's horizontal offset stays).
  void refilter();
  void push_char(char32_t c);
  // Removes the last character, if any; reruns the search in any case.
  void pop_char();
  // Moves the selection by `step` results, keeping it inside a window of
  // `step` rows.
  void page_up(std::size_t step);
  void page_down(std::size_t step);
  // Moves the selection by one (up or down) and keeps it in a window of
  // `visible` rows; the preview offsets go back to 0 when it moved.
  void move_by_one(bool down, std::size_t visible);
  // Selects the first or the last result.
  void select_first();
  void select_last(std::size_t visible);
  // Scrolls the list window by `delta` rows, within the results, for a
  // list showing `rows` rows; the selection stays.
  void scroll_list_y(int32_t delta, std::size_t rows);

  // The selected result's entry, if any.
  const GlobalSearchEntry* selected_entry() const;

  // File `file`'s side-by-side rows, computed from its snapshot on first
  // use; empty for a file without a snapshot.
  std::span<const DiffLine> rows_for(std::size_t file) const;
  // The highlighter of one side of a file, made on first use; null for a
  // file without a snapshot.
  const highlight::FileHighlighter* highlighter_for(std::size_t file, Side side) const;

 private:
  // Selects `target` (when it is another result) and brings it into a
  // window of `window` rows; the preview offsets go back to 0.
  void select(std::size_t target, std::size_t window);
  void place(std::size_t target, std::size_t window);

  // Every entry the last search matched (not only the kept ones), and its
  // query: a query that only narrows it searches these alone.
  std::string matched_query_;
  FuzzyQuery matched_terms_;
  std::vector<uint32_t> matched_;
  // The text of entry `e` for the matcher.
  MatchText match_text(std::size_t e) const;

  // Every entry's search_text, one after another: one block to scan; the
  // same with ASCII letters in lower case, and which entries are ASCII.
  std::vector<char> text_store_;
  std::vector<char> lower_store_;
  std::vector<bool> ascii_;
  mutable std::vector<std::optional<std::vector<DiffLine>>> rows_cache_;
  mutable std::map<std::pair<std::size_t, Side>, std::unique_ptr<highlight::FileHighlighter>> highlighters_;
};

}  // namespace ombrel_cli
