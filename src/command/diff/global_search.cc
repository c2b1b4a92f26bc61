/*
 * Builds a flat index of the non-blank lines of every file diff and ranks it against a fuzzy
 * query, keeping the best hits with a heap. Each entry's "path:number  text" goes into one shared
 * character store, with a lower-cased copy at the same offsets. The entries' views into that store
 * are set only after the store has stopped growing. refilter remembers every entry the last query
 * matched, so a query that only narrows it rescans just those. Selection and scroll methods clamp
 * against the current results, and the preview's rows and highlighters are built per file on first
 * use and cached behind const access.
 */
#include "command/diff/global_search.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "base/ascii_case.h"
#include "base/unicode_space.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

// Where an entry's texts lie in the text store while it grows: the
// search text's start and length, and the lengths of the path at its
// start and of the line at its end.
struct TextSpan {
  // Offsets rather than views, because appending to the store may reallocate it and move every
  // earlier text.
  std::size_t start;
  std::size_t length;
  std::size_t path_length;
  std::size_t line_length;
};

// Appends the entry of one side of a row, if that side has a line that
// is not blank; its search text goes to the end of `store`.
void add_entry(std::vector<GlobalSearchEntry>& out, std::vector<TextSpan>& spans, std::vector<char>& store,
               const std::string& path, std::size_t file, std::size_t row, const std::optional<NumberedLine>& line,
               Side side, SearchLineKind kind) {
  // An absent side or a line of white space only adds nothing, so the caller may pass either side
  // of any row.
  if (!line || is_blank(line->text)) return;
  const std::size_t start = store.size();
  fmt::format_to(std::back_inserter(store), "{}:{}  {}", path, line->number, line->text);
  GlobalSearchEntry e;
  e.file_index = file;
  e.row_index = row;
  e.line_number = line->number;
  e.side = side;
  e.kind = kind;
  out.push_back(e);
  // The path opens the search text and the line closes it, so two lengths are enough to cut both
  // back out later, whatever the width of the number.
  spans.push_back({start, store.size() - start, path.size(), line->text.size()});
}

}  // namespace

GlobalSearchState GlobalSearchState::build(std::span<const FileDiff> files, unsigned tab_width) {
  GlobalSearchState s;
  std::vector<TextSpan> spans;
  s.snapshots.reserve(files.size());
  // One cache slot per file, indexed like snapshots; slots left empty here are computed by
  // rows_for when first asked for.
  s.rows_cache_.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileDiff& f = files[i];
    s.snapshots.push_back(
        {f.path, f.old_content, f.new_content, f.old_anchors, f.new_anchors, tab_width, f.old_bytes, f.new_bytes});
    // A binary file keeps its snapshot (so file indices stay aligned) but adds no entries and
    // leaves its row cache empty.
    if (f.is_binary) continue;
    std::vector<DiffLine> rows = compute_file_rows(f, tab_width);
    // r is the row's index in the rows cached below for file i, so an entry's row_index points
    // straight into rows_for(file).
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const DiffLine& row = rows[r];
      switch (row.change_type) {
        case ChangeType::Equal:
          add_entry(s.entries, spans, s.text_store_, f.path, i, r, row.new_line, Side::New, SearchLineKind::Context);
          break;
        case ChangeType::Delete:
          add_entry(s.entries, spans, s.text_store_, f.path, i, r, row.old_line, Side::Old, SearchLineKind::Removed);
          break;
        case ChangeType::Insert:
          add_entry(s.entries, spans, s.text_store_, f.path, i, r, row.new_line, Side::New, SearchLineKind::Added);
          break;
        // A changed pair gives two entries for the same row, old side first, so they sit next to
        // each other in entry order.
        case ChangeType::Modified:
          add_entry(s.entries, spans, s.text_store_, f.path, i, r, row.old_line, Side::Old, SearchLineKind::Modified);
          add_entry(s.entries, spans, s.text_store_, f.path, i, r, row.new_line, Side::New, SearchLineKind::Modified);
          break;
      }
    }
    s.rows_cache_[i] = std::move(rows);
  }
  // Must come before any view is taken: shrinking may reallocate, and from here on the store is
  // never changed again.
  s.text_store_.shrink_to_fit();
  // Same size and offsets as text_store_, so an entry's offset in one is its offset in the other
  // (match_text relies on this).
  s.lower_store_.resize(s.text_store_.size());
  std::transform(s.text_store_.begin(), s.text_store_.end(), s.lower_store_.begin(), ascii_lower);
  s.ascii_.resize(s.entries.size());
  const char* store = s.text_store_.data();
  for (std::size_t k = 0; k < s.entries.size(); ++k) {
    const TextSpan& t = spans[k];
    GlobalSearchEntry& e = s.entries[k];
    e.search_text = std::string_view(store + t.start, t.length);
    e.path = e.search_text.substr(0, t.path_length);
    // The line text is the last line_length chars of the search text.
    e.text = e.search_text.substr(t.length - t.line_length);
    // Noted per entry so match_text can hand the matcher the lower-case copy only where per-byte
    // lowering is exact.
    s.ascii_[k] = is_ascii(e.search_text);
  }
  return s;
}

void GlobalSearchState::refilter() {
  // Every offset except list_h_scroll goes back to 0 on each rerun, even when the results end up
  // unchanged.
  selected = 0;
  list_scroll = 0;
  preview_scroll = 0;
  preview_h_scroll = 0;
  if (query.empty()) {
    results.clear();
    // Forgetting the last match set means the next non-empty query gets no previous matches to
    // narrow from.
    matched_query_.clear();
    matched_.clear();
    return;
  }
  FuzzyQuery parsed = parse_fuzzy_query(query);
  // The same terms as the last search (a space more, say): the same
  // results.
  if (!matched_query_.empty() && parsed.terms == matched_terms_.terms) {
    matched_query_ = query;
    return;
  }
  results.clear();
  // Made once and reused across keystrokes.
  if (!matcher) matcher = std::make_unique<FuzzyMatcher>();
  // A query that only narrows the last one needs to look at the last
  // one's matches only.
  const bool narrowing = query_narrows(matched_query_, query);
  struct Hit {
    uint32_t score;
    std::size_t entry_index;
  };
  // Higher score first, ties by lower entry index; used as the heap's ordering, so the heap's
  // front is the worst hit kept.
  const auto better = [](const Hit& a, const Hit& b) {
    return a.score != b.score ? a.score > b.score : a.entry_index < b.entry_index;
  };
  // The best hits so far, the worst of them first (a heap); entries come
  // in index order, so one that cannot score above the worst kept one
  // only needs to be known as a match.
  std::vector<Hit> best;
  best.reserve(kGlobalSearchLimit + 1);
  // Once 500 hits are held and even the worst scores the ceiling, no later entry can get in: it
  // could at best tie, and ties go to the lower index, which the earlier entry has.
  const uint32_t ceiling = max_fuzzy_score(parsed);
  std::vector<uint32_t> matched;
  matched.reserve((narrowing ? matched_.size() : entries.size()) / 4);
  auto consider = [&](std::size_t e) {
    const MatchText text = match_text(e);
    // Such an entry is still tested for a match, because matched must list every match for the
    // next narrowing search.
    if (best.size() == kGlobalSearchLimit && best.front().score >= ceiling) {
      if (matcher->matches(text, parsed)) matched.push_back(static_cast<uint32_t>(e));
      return;
    }
    const auto score = matcher->score(text, parsed);
    if (!score) return;
    matched.push_back(static_cast<uint32_t>(e));
    const Hit hit{*score, e};
    if (best.size() == kGlobalSearchLimit) {
      // A match too weak for the list is still recorded in matched above.
      if (!better(hit, best.front())) return;
      // pop_heap moves the worst to the back, where the new hit overwrites it; push_heap below
      // restores the heap.
      std::pop_heap(best.begin(), best.end(), better);
      best.back() = hit;
    } else {
      best.push_back(hit);
    }
    std::push_heap(best.begin(), best.end(), better);
  };
  if (narrowing) {
    // matched_ was filled in scan order, so it is ascending and the index tie rule still holds
    // here.
    for (uint32_t e : matched_) consider(e);
  } else {
    for (std::size_t e = 0; e < entries.size(); ++e) consider(e);
  }
  matched_ = std::move(matched);
  matched_query_ = query;
  matched_terms_ = std::move(parsed);
  // Sorting by the same ordering turns the heap into best-first order.
  std::sort(best.begin(), best.end(), better);
  // Positions only for the hits that are kept.
  results.reserve(best.size());
  std::vector<uint32_t> positions;
  for (const Hit& h : best) {
    positions.clear();
    // Match positions are computed only for the at most 500 kept hits, not for every matching
    // entry.
    matcher->match(match_text(h.entry_index), matched_terms_, positions);
    // A fresh vector per result, so the positions buffer can be cleared and reused for the next
    // hit.
    results.push_back({h.entry_index, h.score, std::vector<uint32_t>(positions.begin(), positions.end())});
  }
}

MatchText GlobalSearchState::match_text(std::size_t e) const {
  const std::string_view text = entries[e].search_text;
  // A non-ASCII entry gets only its original text, with no lower-case view.
  if (!ascii_[e]) return MatchText(text);
  // The view points into text_store_, so its pointer difference is its offset, which is also valid
  // in lower_store_.
  const auto at = static_cast<std::size_t>(text.data() - text_store_.data());
  return MatchText(text, std::string_view(lower_store_.data() + at, text.size()));
}

void GlobalSearchState::push_char(char32_t c) {
  append_utf8(query, c);
  refilter();
}

void GlobalSearchState::pop_char() {
  // Drops the whole last code point: for "é" both of its UTF-8 bytes go.
  if (!query.empty()) query.resize(query.size() - decode_utf8_before(query, query.size()).length);
  refilter();
}

void GlobalSearchState::select(std::size_t target, std::size_t window) {
  // Choosing the current result changes nothing, so the preview offsets are kept.
  if (target != selected) place(target, window);
}

void GlobalSearchState::place(std::size_t target, std::size_t window) {
  selected = target;
  if (target < list_scroll) {
    list_scroll = target;
  } else if (target >= list_scroll + window) {
    // Scrolls just enough to show the target on the last row: window 10, scroll 0, target 10 gives
    // scroll 1.
    list_scroll = target + 1 - window;
  }
  preview_scroll = 0;
  preview_h_scroll = 0;
}

void GlobalSearchState::page_up(std::size_t step) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  // Subtraction saturates at 0: selected 12, step 10 gives 2, and the window then scrolls up to
  // start at 2.
  select(std::min(last, selected > step ? selected - step : 0), step);
}

void GlobalSearchState::page_down(std::size_t step) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  // An overflowing sum becomes SIZE_MAX, which the clamp to the last result then brings back.
  const std::size_t next = selected + step < selected ? SIZE_MAX : selected + step;
  select(std::min(last, next), step);
}

void GlobalSearchState::move_by_one(bool down, std::size_t visible) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  const std::size_t next = down ? selected + 1 : (selected > 0 ? selected - 1 : 0);
  select(std::min(last, next), visible);
}

// Unlike select, resets the offsets even when the first result is already selected.
void GlobalSearchState::select_first() {
  selected = 0;
  list_scroll = 0;
  preview_scroll = 0;
  preview_h_scroll = 0;
}

void GlobalSearchState::select_last(std::size_t visible) { place(results.empty() ? 0 : results.size() - 1, visible); }

void GlobalSearchState::scroll_list_y(int32_t delta, std::size_t rows) {
  // A list of 0 rows counts as 1, so the limit stays below the result count.
  const std::size_t shown = std::max<std::size_t>(rows, 1);
  const std::size_t limit = results.size() > shown ? results.size() - shown : 0;
  // Signed 64-bit sum so a negative delta cannot wrap the unsigned offset. Example: 100 results,
  // 20 rows, from 79 by +3 gives 82, clamped to 80.
  const int64_t next = static_cast<int64_t>(list_scroll) + delta;
  list_scroll = next < 0 ? 0 : std::min(static_cast<std::size_t>(next), limit);
}

const GlobalSearchEntry* GlobalSearchState::selected_entry() const {
  if (selected >= results.size()) return nullptr;
  const std::size_t e = results[selected].entry_index;
  // Also checks the entry index, since results can be set without matching entries.
  return e < entries.size() ? &entries[e] : nullptr;
}

std::span<const DiffLine> GlobalSearchState::rows_for(std::size_t file) const {
  if (file >= snapshots.size()) return {};
  // Grows the cache when snapshots were added without going through build.
  if (rows_cache_.size() < snapshots.size()) rows_cache_.resize(snapshots.size());
  auto& cached = rows_cache_[file];
  if (!cached) {
    const FileSnapshot& s = snapshots[file];
    // Binary files and any slot left empty are computed here from the snapshot on first use.
    cached = compute_side_by_side(s.old_content, s.new_content, s.tab_width, s.old_anchors, s.new_anchors,
                                  s.old_bytes, s.new_bytes);
  }
  return *cached;
}

const highlight::FileHighlighter* GlobalSearchState::highlighter_for(std::size_t file, Side side) const {
  if (file >= snapshots.size()) return nullptr;
  // operator[] inserts an empty slot for a new file and side, filled just below; the map owns the
  // highlighter, so the returned pointer lives as long as the state.
  auto& slot = highlighters_[{file, side}];
  if (!slot) {
    const FileSnapshot& s = snapshots[file];
    slot = std::make_unique<highlight::FileHighlighter>(side == Side::Old ? s.old_content : s.new_content, s.path);
  }
  return slot.get();
}

}  // namespace ombrel_cli
