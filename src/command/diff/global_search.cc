#include "command/diff/global_search.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode_space.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

void add_entry(std::vector<GlobalSearchEntry>& out, const std::string& path, std::size_t file, std::size_t row,
               const std::optional<NumberedLine>& line, Side side, SearchLineKind kind) {
  if (!line || is_blank(line->text)) return;
  GlobalSearchEntry e;
  e.text = line->text;
  e.path = path;
  e.search_text = fmt::format("{}:{}  {}", path, line->number, line->text);
  e.file_index = file;
  e.row_index = row;
  e.line_number = line->number;
  e.side = side;
  e.kind = kind;
  out.push_back(std::move(e));
}

bool better(const ScoredResult& a, const ScoredResult& b) {
  return a.score != b.score ? a.score > b.score : a.entry_index < b.entry_index;
}

}  // namespace

GlobalSearchState GlobalSearchState::build(std::span<const FileDiff> files, unsigned tab_width) {
  GlobalSearchState s;
  s.snapshots.reserve(files.size());
  s.rows_cache_.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileDiff& f = files[i];
    s.snapshots.push_back({f.path, f.old_content, f.new_content, f.old_anchors, f.new_anchors, tab_width});
    if (f.is_binary) continue;
    std::vector<DiffLine> rows = compute_file_rows(f, tab_width);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const DiffLine& row = rows[r];
      switch (row.change_type) {
        case ChangeType::Equal:
          add_entry(s.entries, f.path, i, r, row.new_line, Side::New, SearchLineKind::Context);
          break;
        case ChangeType::Delete:
          add_entry(s.entries, f.path, i, r, row.old_line, Side::Old, SearchLineKind::Removed);
          break;
        case ChangeType::Insert:
          add_entry(s.entries, f.path, i, r, row.new_line, Side::New, SearchLineKind::Added);
          break;
        case ChangeType::Modified:
          add_entry(s.entries, f.path, i, r, row.old_line, Side::Old, SearchLineKind::Modified);
          add_entry(s.entries, f.path, i, r, row.new_line, Side::New, SearchLineKind::Modified);
          break;
      }
    }
    s.rows_cache_[i] = std::move(rows);
  }
  return s;
}

void GlobalSearchState::refilter() {
  selected = 0;
  list_scroll = 0;
  preview_scroll = 0;
  preview_h_scroll = 0;
  results.clear();
  if (query.empty()) return;
  const FuzzyQuery parsed = parse_fuzzy_query(query);
  if (!matcher) matcher = std::make_unique<FuzzyMatcher>();
  std::vector<ScoredResult> found;
  found.reserve(entries.size() / 4);
  std::vector<uint32_t> positions;
  std::u32string chars;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    positions.clear();
    decode_code_points(entries[e].search_text, chars);
    if (auto score = matcher->match(chars, parsed, positions)) {
      found.push_back({e, *score, std::vector<uint32_t>(positions.begin(), positions.end())});
    }
  }
  if (found.size() > kGlobalSearchLimit) {
    std::nth_element(found.begin(), found.begin() + kGlobalSearchLimit, found.end(), better);
    found.resize(kGlobalSearchLimit);
  }
  std::sort(found.begin(), found.end(), better);
  results = std::move(found);
}

void GlobalSearchState::push_char(char32_t c) {
  append_utf8(query, c);
  refilter();
}

void GlobalSearchState::pop_char() {
  if (!query.empty()) query.resize(query.size() - decode_utf8_before(query, query.size()).length);
  refilter();
}

void GlobalSearchState::select(std::size_t target, std::size_t window) {
  if (target != selected) place(target, window);
}

void GlobalSearchState::place(std::size_t target, std::size_t window) {
  selected = target;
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
  select(std::min(last, selected > step ? selected - step : 0), step);
}

void GlobalSearchState::page_down(std::size_t step) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
  const std::size_t next = selected + step < selected ? SIZE_MAX : selected + step;
  select(std::min(last, next), step);
}

void GlobalSearchState::move_by_one(bool down, std::size_t visible) {
  const std::size_t last = results.empty() ? 0 : results.size() - 1;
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
  const std::size_t shown = std::max<std::size_t>(rows, 1);
  const std::size_t limit = results.size() > shown ? results.size() - shown : 0;
  const int64_t next = static_cast<int64_t>(list_scroll) + delta;
  list_scroll = next < 0 ? 0 : std::min(static_cast<std::size_t>(next), limit);
}

const GlobalSearchEntry* GlobalSearchState::selected_entry() const {
  if (selected >= results.size()) return nullptr;
  const std::size_t e = results[selected].entry_index;
  return e < entries.size() ? &entries[e] : nullptr;
}

std::span<const DiffLine> GlobalSearchState::rows_for(std::size_t file) const {
  if (file >= snapshots.size()) return {};
  if (rows_cache_.size() < snapshots.size()) rows_cache_.resize(snapshots.size());
  auto& cached = rows_cache_[file];
  if (!cached) {
    const FileSnapshot& s = snapshots[file];
    cached = compute_side_by_side(s.old_content, s.new_content, s.tab_width, s.old_anchors, s.new_anchors);
  }
  return *cached;
}

const highlight::FileHighlighter* GlobalSearchState::highlighter_for(std::size_t file, Side side) const {
  if (file >= snapshots.size()) return nullptr;
  auto& slot = highlighters_[{file, side}];
  if (!slot) {
    const FileSnapshot& s = snapshots[file];
    slot = std::make_unique<highlight::FileHighlighter>(side == Side::Old ? s.old_content : s.new_content, s.path);
  }
  return slot.get();
}

}  // namespace ombrel_cli
