/*
 * Keeps the search dialog's query, ranked results and view offsets in step with a line index that
 * may still be growing. refilter parses the query and runs search over every entry below
 * searched_, or only over the last query's matches when the new query narrows it. A Ranking keeps
 * the best kGlobalSearchLimit hits in a heap and records every match; match positions are computed
 * only for the hits it keeps. take_new_lines extends the same query over entries that arrived
 * since, through search_more, which seeds the heap with the current results so the outcome equals
 * one search over all entries. The selection helpers move selected and list_scroll and reset the
 * preview offsets, and the row and highlighter caches fill on first use.
 */
#include "viewer/global_search.h"

#include <algorithm>

#include "base/utf8.h"

namespace ombrel_cli {
namespace {

// A scored entry while ranking; its positions are only computed once it is known to be kept.
struct Hit {
  uint32_t score;
  std::size_t entry_index;
};

// Higher scores first, equal scores in entry order.
bool better(const Hit& a, const Hit& b) {
  // Used as the heap's less-than, this puts the worst hit at the front: of {score 9, entry 4} and
  // {score 9, entry 2}, entry 2 is better, so entry 4 is dropped first.
  return a.score != b.score ? a.score > b.score : a.entry_index < b.entry_index;
}

// The best hits of one query, gathered entry by entry in index order, and
// every entry it matches.
class Ranking {
 public:
  // ceiling_ is the highest score the query can reach; matched is the caller's list, to which each
  // matching entry index is appended in the order considered.
  Ranking(FuzzyMatcher& matcher, const FuzzyQuery& query, std::vector<uint32_t>& matched)
      : matcher_(matcher), query_(query), matched_(matched), ceiling_(max_fuzzy_score(query)) {
    best_.reserve(kGlobalSearchLimit + 1);
  }

  // Hits already known, of entries before those still to come.
  void seed(std::span<const ScoredResult> results) {
    for (const ScoredResult& r : results) best_.push_back({r.score, r.entry_index});
    // Results are sorted best first, which need not be heap order, so the heap is rebuilt over
    // them; they must all have lower entry indices than anything considered afterwards.
    std::make_heap(best_.begin(), best_.end(), better);
  }

  void consider(std::size_t e, const MatchText& text) {
    // Entries come in index order, so one that cannot score above the
    // worst kept hit only needs to be known as a match.
    if (best_.size() == kGlobalSearchLimit && best_.front().score >= ceiling_) {
      // The index is still recorded so that a later narrowing query searches this entry too.
      if (matcher_.matches(text, query_)) matched_.push_back(static_cast<uint32_t>(e));
      return;
    }
    const auto score = matcher_.score(text, query_);
    // No score means no match: the entry goes neither into matched_ nor into the heap.
    if (!score) return;
    matched_.push_back(static_cast<uint32_t>(e));
    const Hit hit{*score, e};
    if (best_.size() == kGlobalSearchLimit) {
      // Only a strictly better hit displaces the worst one; at equal scores the kept one has the
      // lower index and stays.
      if (!better(hit, best_.front())) return;
      // pop_heap moves the worst hit to the back, where the new one overwrites it before push_heap
      // restores the heap.
      std::pop_heap(best_.begin(), best_.end(), better);
      best_.back() = hit;
    } else {
      best_.push_back(hit);
    }
    std::push_heap(best_.begin(), best_.end(), better);
  }

  // The hits kept, best first.
  std::vector<Hit> ranked() {
    // best_ is moved out, so the Ranking takes no further hits after this.
    std::sort(best_.begin(), best_.end(), better);
    return std::move(best_);
  }

 private:
  FuzzyMatcher& matcher_;
  const FuzzyQuery& query_;
  std::vector<uint32_t>& matched_;
  const uint32_t ceiling_;
  // The worst kept hit first (a heap).
  std::vector<Hit> best_;
};

}  // namespace

// Takes in whatever lines are ready and counts them as searched, though no search runs: with the
// empty query there are no results for them to be missing from.
GlobalSearchState::GlobalSearchState(std::shared_ptr<GlobalSearchIndexer> lines) : lines_(std::move(lines)) {
  if (lines_) lines_->collect();
  searched_ = entries().size();
}

GlobalSearchState GlobalSearchState::build(std::span<const FileDiff> files, unsigned tab_width) {
  return GlobalSearchState(GlobalSearchIndexer::complete(files, tab_width));
}

// Without an indexer both accessors give empty views.
SearchEntryList GlobalSearchState::entries() const { return lines_ ? lines_->index().entries() : SearchEntryList(); }

std::span<const FileSnapshot> GlobalSearchState::snapshots() const {
  return lines_ ? lines_->index().snapshots() : std::span<const FileSnapshot>();
}

// No indexer counts as complete, since no lines will ever come.
bool GlobalSearchState::complete() const { return !lines_ || lines_->index().complete(); }

bool GlobalSearchState::not_started() const { return lines_ && lines_->not_started(); }

void GlobalSearchState::refilter() {
  selected = 0;
  list_scroll = 0;
  preview_scroll = 0;
  preview_h_scroll = 0;
  // An empty query also forgets the last matches, so the next query searches every entry.
  if (query.empty()) {
    results.clear();
    matched_query_.clear();
    matched_.clear();
  } else if (FuzzyQuery parsed = parse_fuzzy_query(query);
             !matched_query_.empty() && parsed.terms == matched_terms_.terms) {
    // The same terms as the last search (a space more, say): the same
    // results.
    matched_query_ = query;
  } else {
    // A query that only narrows the last one needs to look at the last
    // one's matches only.
    const bool narrowing = query_narrows(matched_query_, query);
    // matched_query_ is overwritten only after query_narrows has compared it with the new query.
    matched_query_ = query;
    matched_terms_ = std::move(parsed);
    // matched_ is in ascending entry order, which the Ranking needs for its early cut-off.
    search(narrowing ? &matched_ : nullptr);
  }
  // Runs after every branch, so that the results cover every entry below searched_ even when the
  // terms did not change.
  take_new_lines();
}

void GlobalSearchState::search(const std::vector<uint32_t>* ids) {
  results.clear();
  if (!matcher) matcher = std::make_unique<FuzzyMatcher>();
  const GlobalSearchIndex* index = lines_ ? &lines_->index() : nullptr;
  std::vector<uint32_t> matched;
  // A capacity hint that guesses a quarter of the candidates match.
  matched.reserve((ids ? ids->size() : searched_) / 4);
  // Matches go into a local list and replace matched_ only after the loop, since when narrowing
  // the loop reads matched_ itself through ids.
  Ranking ranking(*matcher, matched_terms_, matched);
  const auto consider = [&](std::size_t e, const MatchText& text) { ranking.consider(e, text); };
  if (ids) {
    for (uint32_t e : *ids) consider(e, index->match_text(e));
  } else if (index) {
    index->for_each_text(0, searched_, consider);
  }
  matched_ = std::move(matched);
  // Positions only for the hits that are kept.
  const std::vector<Hit> hits = ranking.ranked();
  results.reserve(hits.size());
  std::vector<uint32_t> positions;
  for (const Hit& h : hits) {
    positions.clear();
    // positions is reused across hits and copied out per result, holding each term's code-point
    // positions in turn.
    matcher->match(index->match_text(h.entry_index), matched_terms_, positions);
    results.push_back({h.entry_index, h.score, std::vector<uint32_t>(positions.begin(), positions.end())});
  }
}

void GlobalSearchState::search_more(std::size_t first, std::size_t end) {
  if (!matcher) matcher = std::make_unique<FuzzyMatcher>();
  const GlobalSearchIndex& index = lines_->index();
  // New matches go straight onto matched_: every entry from first on is above those already there,
  // so it stays in ascending order.
  Ranking ranking(*matcher, matched_terms_, matched_);
  ranking.seed(results);
  index.for_each_text(first, end, [&](std::size_t e, const MatchText& text) { ranking.consider(e, text); });
  // The hits kept from before are in the order they had: their positions
  // are taken over as the list is walked.
  std::vector<ScoredResult> before = std::move(results);
  results.clear();
  std::size_t next_before = 0;
  std::vector<uint32_t> positions;
  for (const Hit& h : ranking.ranked()) {
    // A hit below first can only be one of the earlier results, whose positions are already known.
    if (h.entry_index < first) {
      while (before[next_before].entry_index != h.entry_index) ++next_before;
      results.push_back(std::move(before[next_before++]));
      continue;
    }
    positions.clear();
    matcher->match(index.match_text(h.entry_index), matched_terms_, positions);
    results.push_back({h.entry_index, h.score, std::vector<uint32_t>(positions.begin(), positions.end())});
  }
}

bool GlobalSearchState::take_new_lines() {
  if (!lines_) return false;
  lines_->collect();
  const std::size_t end = entries().size();
  if (end == searched_) return false;
  // first is where the old coverage ended; the new entries are [first, end).
  const std::size_t first = std::exchange(searched_, end);
  if (matched_query_.empty()) return true;  // no search to extend
  const std::optional<std::size_t> shown =
      selected < results.size() ? std::optional(results[selected].entry_index) : std::nullopt;
  // A selection of 0 with no scroll counts as the list not having been moved.
  const bool moved = selected != 0 || list_scroll != 0;
  search_more(first, end);
  if (!moved) {
    // When the top result changed, the preview shows another line, so its offsets restart.
    if (results.empty() || shown != results.front().entry_index) {
      preview_scroll = 0;
      preview_h_scroll = 0;
    }
    return true;
  }
  // New hits only come in above or below the kept ones: the selected one
  // moves down as far as the list does, or has dropped out.
  const auto at = std::find_if(results.begin(), results.end(),
                               [&](const ScoredResult& r) { return shown == r.entry_index; });
  if (at == results.end()) {
    select_first();
    return true;
  }
  const auto now = static_cast<std::size_t>(at - results.begin());
  // Example: selected 3, list_scroll 1 and two new hits ranked above it give now 5 and list_scroll
  // 3, so the row keeps its place on screen.
  list_scroll += now - selected;
  selected = now;
  return true;
}

void GlobalSearchState::wait_for_all_lines() {
  if (!lines_) return;
  lines_->wait_until_complete();
  take_new_lines();
}

void GlobalSearchState::push_char(char32_t c) {
  append_utf8(query, c);
  refilter();
}

void GlobalSearchState::pop_char() {
  // decode_utf8_before gives the length of the code point that ends the query, so a multi-byte
  // character goes in one step.
  if (!query.empty()) query.resize(query.size() - decode_utf8_before(query, query.size()).length);
  refilter();
}

void GlobalSearchState::select(std::size_t target, std::size_t window) {
  // Choosing the same result again leaves the preview offsets as they are.
  if (target != selected) place(target, window);
}

void GlobalSearchState::place(std::size_t target, std::size_t window) {
  selected = target;
  // Scrolls only as far as keeps target visible: window 10, list_scroll 0 and target 12 give
  // list_scroll 3, showing rows 3 to 12.
  if (target < list_scroll) {
    list_scroll = target;
  } else if (target >= list_scroll + window) {
    list_scroll = target + 1 - window;
  }
  preview_scroll = 0;
  preview_h_scroll = 0;
}

void GlobalSearchState::page_up(std::size_t step) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  // The step is also the window, so a jump of 20 keeps the target within 20 rows.
  select(std::min(last, selected > step ? selected - step : 0), step);
}

void GlobalSearchState::page_down(std::size_t step) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  // Saturates instead of wrapping when selected + step overflows, so the min with last still lands
  // on the last result.
  const std::size_t next = selected + step < selected ? SIZE_MAX : selected + step;
  select(std::min(last, next), step);
}

void GlobalSearchState::move_by_one(bool down, std::size_t visible) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  // On an empty list last is 0, so both directions leave selected at 0.
  const std::size_t next = down ? selected + 1 : (selected > 0 ? selected - 1 : 0);
  select(std::min(last, next), visible);
}

void GlobalSearchState::select_first() {
  selected = 0;
  list_scroll = 0;
  preview_scroll = 0;
  preview_h_scroll = 0;
}

void GlobalSearchState::select_last(std::size_t visible) { place(results.empty() ? 0 : results.size() - 1, visible); }

void GlobalSearchState::scroll_list_y(int32_t delta, std::size_t rows) {
  // rows 0 counts as one row. Example: 30 results and rows 10 give limit 20, so list_scroll 18
  // with delta 5 stops at 20, and the 64-bit sum lets delta -25 clamp to 0 instead of wrapping.
  const std::size_t shown = std::max<std::size_t>(rows, 1);
  const std::size_t limit = results.size() > shown ? results.size() - shown : 0;
  const int64_t next = static_cast<int64_t>(list_scroll) + delta;
  list_scroll = next < 0 ? 0 : std::min(static_cast<std::size_t>(next), limit);
}

const GlobalSearchEntry* GlobalSearchState::selected_entry() const {
  if (selected >= results.size()) return nullptr;
  const std::size_t e = results[selected].entry_index;
  const SearchEntryList all = entries();
  // Both the result position and its entry index are checked, the latter against the entries in so
  // far.
  return e < all.size() ? &all[e] : nullptr;
}

std::span<const DiffLine> GlobalSearchState::rows_for(std::size_t file) const {
  const std::span<const FileSnapshot> files = snapshots();
  if (file >= files.size()) return {};
  // The cache grows to the snapshot count on first call; each file's rows are computed once and
  // kept.
  if (rows_cache_.size() < files.size()) rows_cache_.resize(files.size());
  auto& cached = rows_cache_[file];
  if (!cached) {
    const FileSnapshot& s = files[file];
    cached = compute_side_by_side(s.old_content, s.new_content, s.tab_width, s.old_anchors, s.new_anchors,
                                  s.old_bytes, s.new_bytes);
  }
  return *cached;
}

const highlight::FileHighlighter* GlobalSearchState::highlighter_for(std::size_t file, Side side) const {
  const std::span<const FileSnapshot> files = snapshots();
  if (file >= files.size()) return nullptr;
  // operator[] makes an empty slot on first lookup; the unique_ptr keeps the returned pointer
  // stable as other slots are added.
  auto& slot = highlighters_[{file, side}];
  if (!slot) {
    const FileSnapshot& s = files[file];
    slot = std::make_unique<highlight::FileHighlighter>(side == Side::Old ? s.old_content : s.new_content, s.path);
  }
  return slot.get();
}

}  // namespace ombrel_cli
