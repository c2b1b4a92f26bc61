// The state of the viewer's search over all files: the query and its ranked
// results, the list and preview offsets, and the rows and highlighters the
// preview fills in on first use. The lines searched are those of an indexer
// (global_search_indexer.h), which may still be making them: the results
// are those of the lines in so far, and take_new_lines brings the lines
// that came since into them, so that a query gives the same results once
// every line is in as if they had all been there when it was typed.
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
#include "command/diff/highlight/file_highlighter.h"
#include "command/diff/side_by_side.h"
#include "viewer/fuzzy_matcher.h"
#include "viewer/global_search_index.h"
#include "viewer/global_search_indexer.h"
#include "viewer/search.h"

namespace ombrel_cli {

// At most this many results are kept, the best first.
inline constexpr std::size_t kGlobalSearchLimit = 500;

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
  std::vector<ScoredResult> results;
  std::unique_ptr<FuzzyMatcher> matcher;
  std::size_t selected = 0;
  std::size_t list_scroll = 0;
  std::size_t list_h_scroll = 0;
  int32_t preview_scroll = 0;
  std::size_t preview_h_scroll = 0;

  // No lines.
  GlobalSearchState() = default;
  // Over the lines `lines` has made and will make. No search runs yet.
  explicit GlobalSearchState(std::shared_ptr<GlobalSearchIndexer> lines);
  // Over every line of `files`, made here and now (see index_files for
  // which lines); binary files give none but keep their snapshot.
  static GlobalSearchState build(std::span<const FileDiff> files, unsigned tab_width);

  // The lines in so far, in file order.
  SearchEntryList entries() const;
  // One per file, index-aligned with the viewer's files.
  std::span<const FileSnapshot> snapshots() const;
  // Whether every file's lines are in.
  bool complete() const;
  // Whether making the lines could not start: the search has none.
  bool not_started() const;

  // Runs the query over every entry: the 500 best by score, ties in entry
  // order. An empty query gives none. Selection and offsets go back to 0
  // (the list's horizontal offset stays). Lines that came since are taken
  // in first.
  void refilter();
  // Takes in the lines that came since and runs the query over them; true
  // when there were any. The selected result stays selected where it
  // stays among the results (the first one stays selected while the list
  // has not been moved).
  bool take_new_lines();
  // Waits until every line is in, then takes them in.
  void wait_for_all_lines();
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

  // Runs the query over the entries `ids` lists (all of them below
  // searched_ when null), in place of the results.
  void search(const std::vector<uint32_t>* ids);
  // Adds the hits of entries [first, end) to the results.
  void search_more(std::size_t first, std::size_t end);

  std::shared_ptr<GlobalSearchIndexer> lines_;
  // The entries the results cover: those below this index.
  std::size_t searched_ = 0;
  // Every entry the last search matched (not only the kept ones), and its
  // query: a query that only narrows it searches these alone.
  std::string matched_query_;
  FuzzyQuery matched_terms_;
  std::vector<uint32_t> matched_;

  mutable std::vector<std::optional<std::vector<DiffLine>>> rows_cache_;
  mutable std::map<std::pair<std::size_t, Side>, std::unique_ptr<highlight::FileHighlighter>> highlighters_;
};

}  // namespace ombrel_cli
