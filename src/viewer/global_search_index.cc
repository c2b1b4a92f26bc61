/*
 * Turns file snapshots into searchable line entries and serves them from an index built up one run
 * at a time. index_files walks each non-binary file's side-by-side rows, and EntryWriter appends
 * one formatted search text per non-blank side to the run's text block, recording offsets while
 * the block can still reallocate. Once the block is final, the entries' views are pointed into it
 * and a lower-case ASCII copy is made. GlobalSearchIndex keeps the runs with running entry totals,
 * and run_of's binary search maps an entry index to its run and its offset within it.
 */
#include "viewer/global_search_index.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "command/diff/line_diff.h"
#include "command/diff/side_by_side.h"
#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli {
namespace {

// Where an entry's texts lie in the text block while it grows: the
// search text's start and length, and the lengths of the path at its
// start and of the line at its end.
struct TextSpan {
  std::size_t start;
  std::size_t length;
  std::size_t path_length;
  std::size_t line_length;
};

// Appends the entry of line `index` of one side of a file, unless the line
// is blank; its search text goes to the end of the run's text block.
struct EntryWriter {
  IndexedFiles& out;
  std::vector<TextSpan>& spans;
  const FileSnapshot& file;
  std::size_t file_index;

  void add(std::size_t row, std::span<const std::string_view> lines, std::span<const LineAnchor> anchors,
           std::size_t index, Side side, SearchLineKind kind) {
    // Made with the file's tab width; the blank test and the text length use this form, not the
    // raw line.
    const std::string text = cell_text(lines[index], file.tab_width);
    if (common::is_blank(text)) return;
    // Offsets, not pointers: the block can still reallocate as later entries are written.
    const std::size_t start = out.text.size();
    const std::size_t number = line_number(anchors, index);
    fmt::format_to(std::back_inserter(out.text), "{}:{}  {}", file.path, number, text);
    out.entries.push_back({.file_index = file_index, .row_index = row, .line_number = number, .side = side, .kind = kind});
    spans.push_back({start, out.text.size() - start, file.path.size(), text.size()});
  }
};

}  // namespace

std::vector<FileSnapshot> snapshots_of(std::span<const FileDiff> files, unsigned tab_width) {
  std::vector<FileSnapshot> out;
  out.reserve(files.size());
  for (const FileDiff& f : files) {
    out.push_back({f.path, f.old_content, f.new_content, f.old_anchors, f.new_anchors, tab_width, f.is_binary,
                   f.old_bytes, f.new_bytes});
  }
  return out;
}

IndexedFiles index_files(std::span<const FileSnapshot> snapshots, std::size_t first, std::size_t end) {
  IndexedFiles out;
  // Set to end even though binary files in the range add no entries.
  out.end_file = end;
  std::vector<TextSpan> spans;
  for (std::size_t i = first; i < end; ++i) {
    const FileSnapshot& f = snapshots[i];
    if (f.is_binary) continue;
    // The rows as compute_side_by_side lays them out, without making them:
    // only the sides searched are read.
    const std::vector<std::string_view> old_lines = split_lines_any_eol(f.old_content);
    const std::vector<std::string_view> new_lines = split_lines_any_eol(f.new_content);
    EntryWriter w{out, spans, f, i};
    // Every row advances the count, including rows whose sides are blank, so row_index is the
    // entry's row in the full layout.
    std::size_t row = 0;
    const std::vector<DiffRun> runs = side_by_side_runs(old_lines, new_lines, f.old_bytes, f.new_bytes);
    for_each_row(runs, [&](std::size_t old_index, std::size_t new_index, ChangeType type) {
      switch (type) {
        case ChangeType::Equal:
          w.add(row, new_lines, f.new_anchors, new_index, Side::New, SearchLineKind::Context);
          break;
        case ChangeType::Delete:
          w.add(row, old_lines, f.old_anchors, old_index, Side::Old, SearchLineKind::Removed);
          break;
        case ChangeType::Insert:
          w.add(row, new_lines, f.new_anchors, new_index, Side::New, SearchLineKind::Added);
          break;
        // Both sides of a changed pair become entries that share one row.
        case ChangeType::Modified:
          w.add(row, old_lines, f.old_anchors, old_index, Side::Old, SearchLineKind::Modified);
          w.add(row, new_lines, f.new_anchors, new_index, Side::New, SearchLineKind::Modified);
          break;
      }
      ++row;
    });
  }
  // The blocks are complete: the views into them stay valid from here on.
  out.text.shrink_to_fit();
  out.lower_text.resize(out.text.size());
  // The lowered copy has the same offsets as text, so an entry's start points at its lowered text
  // as well.
  std::transform(out.text.begin(), out.text.end(), out.lower_text.begin(), [](char c) { return common::ascii_lower(c); });
  out.lower.resize(out.entries.size());
  for (std::size_t k = 0; k < out.entries.size(); ++k) {
    const TextSpan& t = spans[k];
    GlobalSearchEntry& e = out.entries[k];
    e.search_text = std::string_view(out.text.data() + t.start, t.length);
    e.path = e.search_text.substr(0, t.path_length);
    e.text = e.search_text.substr(t.length - t.line_length);
    out.lower[k] = common::is_ascii(e.search_text) ? out.lower_text.data() + t.start : nullptr;
  }
  return out;
}

std::size_t SearchEntryList::size() const { return index_ ? index_->size() : 0; }

const GlobalSearchEntry& SearchEntryList::operator[](std::size_t e) const { return index_->entry(e); }

GlobalSearchIndex::GlobalSearchIndex(std::shared_ptr<const std::vector<FileSnapshot>> snapshots)
    : snapshots_(std::move(snapshots)) {}

void GlobalSearchIndex::append(IndexedFiles run) {
  // run_ends_ holds running totals: runs of 5 and 3 entries give {5, 8}, and an empty run repeats
  // the previous total.
  run_ends_.push_back(size() + run.entries.size());
  // files_done_ comes from the run, so runs must be appended in file order.
  files_done_ = run.end_file;
  runs_.push_back(std::move(run));
}

std::size_t GlobalSearchIndex::run_of(std::size_t e) const {
  // upper_bound finds the first run that ends after e: with {5, 5, 8}, e 5 gives run 2, skipping
  // the empty run.
  return static_cast<std::size_t>(std::upper_bound(run_ends_.begin(), run_ends_.end(), e) - run_ends_.begin());
}

const GlobalSearchEntry& GlobalSearchIndex::entry(std::size_t e) const {
  const std::size_t k = run_of(e);
  // run_ends_[k] minus the run's size is the run's first index: with {5, 8}, e 6 is entry 1 of run
  // 1.
  return runs_[k].entries[e - (run_ends_[k] - runs_[k].entries.size())];
}

MatchText GlobalSearchIndex::match_text(std::size_t e) const {
  const std::size_t k = run_of(e);
  return text_of(runs_[k], e - (run_ends_[k] - runs_[k].entries.size()));
}

MatchText GlobalSearchIndex::text_of(const IndexedFiles& run, std::size_t at) {
  const std::string_view text = run.entries[at].search_text;
  // Without a lowered copy the matcher gets the text alone.
  if (run.lower[at] == nullptr) return MatchText(text);
  return MatchText(text, std::string_view(run.lower[at], text.size()));
}

}  // namespace ombrel_cli
