// The lines the viewer's search over all files looks through: every line of
// every file under review that holds more than white space, as "{path}:
// {line_number}  {text}", with the files' texts as they were when the lines
// were taken, for the preview.
//
// The lines are made a run of files at a time by index_files, which reads
// only the snapshots it is given and may run on any thread; a
// GlobalSearchIndex gathers the runs in file order. The index itself is not
// synchronised: one thread owns it (see global_search_indexer.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/diff/file_diff.h"
#include "viewer/fuzzy_matcher.h"
#include "viewer/search.h"

namespace ombrel_cli {

// The kind of row a line comes from; drawn as ' ', '+', '-', '~'.
enum class SearchLineKind : uint8_t { Context, Added, Removed, Modified };

// One searchable line. `search_text` is "{path}:{line_number}  {text}",
// the only text the matcher sees. The three texts are views into the
// index that holds the entry (`path` and `text` are the two ends of
// `search_text`) and live as long as it.
struct GlobalSearchEntry {
  std::string_view text{};
  std::string_view path{};
  std::string_view search_text{};
  std::size_t file_index = 0;
  std::size_t row_index = 0;
  std::size_t line_number = 0;
  Side side = Side::New;
  SearchLineKind kind = SearchLineKind::Context;
};

// A file as it was when its lines were taken, for the preview. A binary
// file has a snapshot and no lines.
struct FileSnapshot {
  std::string path;
  std::string old_content;
  std::string new_content;
  std::vector<LineAnchor> old_anchors;
  std::vector<LineAnchor> new_anchors;
  unsigned tab_width = 4;
  bool is_binary = false;
  // The bytes of a side that is not UTF-8 (FileDiff::old_bytes).
  std::optional<std::string> old_bytes;
  std::optional<std::string> new_bytes;
};

// Copies of `files` with the tab width their rows are laid out with.
std::vector<FileSnapshot> snapshots_of(std::span<const FileDiff> files, unsigned tab_width);

// The lines of a run of files, made apart from any index. Its entries'
// texts point into its own blocks, which stay where they are when the run
// is moved.
struct IndexedFiles {
  std::size_t end_file = 0;  // the files before this one are done
  std::vector<GlobalSearchEntry> entries;
  // Per entry: its search text with ASCII letters in lower case when the
  // text is all ASCII, else null (the matcher folds it itself).
  std::vector<const char*> lower;
  std::vector<char> text;
  std::vector<char> lower_text;
};

// The lines of files [first, end) of `snapshots`, in file order: an
// unchanged row gives its new side, a removed or added row its one side, a
// changed pair its old side then its new side; a side of white space only
// gives nothing.
IndexedFiles index_files(std::span<const FileSnapshot> snapshots, std::size_t first, std::size_t end);

class GlobalSearchIndex;

// The entries of an index in file order, as one list: a view that lives as
// long as the index and sees the runs added after it was made. Empty
// without an index.
class SearchEntryList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = GlobalSearchEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const GlobalSearchEntry*;
    using reference = const GlobalSearchEntry&;

    iterator() = default;
    iterator(const SearchEntryList* list, std::size_t at) : list_(list), at_(at) {}
    reference operator*() const { return (*list_)[at_]; }
    pointer operator->() const { return &(*list_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    const SearchEntryList* list_ = nullptr;
    std::size_t at_ = 0;
  };

  SearchEntryList() = default;
  explicit SearchEntryList(const GlobalSearchIndex& index) : index_(&index) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const GlobalSearchEntry& operator[](std::size_t e) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  const GlobalSearchIndex* index_ = nullptr;
};

class GlobalSearchIndex {
 public:
  explicit GlobalSearchIndex(std::shared_ptr<const std::vector<FileSnapshot>> snapshots);
  GlobalSearchIndex(const GlobalSearchIndex&) = delete;
  GlobalSearchIndex& operator=(const GlobalSearchIndex&) = delete;

  // Adds the lines of the files that follow those already in. The run is
  // kept as it is, not copied: the entries already in stay where they are.
  void append(IndexedFiles run);

  std::span<const FileSnapshot> snapshots() const { return *snapshots_; }
  // The snapshots, shared with whoever makes the lines.
  const std::shared_ptr<const std::vector<FileSnapshot>>& shared_snapshots() const { return snapshots_; }
  SearchEntryList entries() const { return SearchEntryList(*this); }
  std::size_t size() const { return run_ends_.empty() ? 0 : run_ends_.back(); }
  const GlobalSearchEntry& entry(std::size_t e) const;
  // The files whose lines are in; all of them once complete.
  std::size_t files_done() const { return files_done_; }
  bool complete() const { return files_done_ == snapshots_->size(); }
  // The text of entry `e` for the matcher.
  MatchText match_text(std::size_t e) const;
  // Calls visit(e, match_text(e)) for the entries [first, end) in order.
  template <class Visit>
  void for_each_text(std::size_t first, std::size_t end, Visit&& visit) const {
    for (std::size_t k = run_of(first); first < end; ++k) {
      const IndexedFiles& run = runs_[k];
      const std::size_t base = run_ends_[k] - run.entries.size();
      for (; first < std::min(end, run_ends_[k]); ++first) visit(first, text_of(run, first - base));
    }
  }

 private:
  // The run that holds entry `e`.
  std::size_t run_of(std::size_t e) const;
  static MatchText text_of(const IndexedFiles& run, std::size_t at);

  std::shared_ptr<const std::vector<FileSnapshot>> snapshots_;
  std::vector<IndexedFiles> runs_;
  std::vector<std::size_t> run_ends_;  // per run: its entries and those before
  std::size_t files_done_ = 0;
};

}  // namespace ombrel_cli
