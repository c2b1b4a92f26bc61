// The search lines of a review, made on a thread of their own, so that the
// search over all files opens at once and fills as they come.
//
// The thread reads only its own copies of the files (the snapshots) and
// hands each finished run of files over through a queue under a mutex; the
// index they go into belongs to the thread that made the indexer, which
// moves them in with collect(). Destroying the indexer asks the thread to
// stop after the file it is on and waits for it. Where its thread cannot
// start (a limit on processes or threads), the indexer makes no line and
// says so (not_started), for the search to tell the user.
//
//   auto lines = GlobalSearchIndexer::start(files, 4);
//   ...
//   lines->collect();  // on the owner's thread, e.g. once a frame
//   for (const GlobalSearchEntry& e : lines->index().entries()) ...
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

#include "command/diff/file_diff.h"
#include "viewer/global_search_index.h"

namespace ombrel_cli {

struct IndexerOptions {
  // A run is handed over once it holds this many lines or more (a file is
  // never split).
  std::size_t lines_per_run = 16384;
  // For tests: the thread makes a run only once `release` lets it.
  bool held = false;
};

class GlobalSearchIndexer {
 public:
  // Copies `files` and starts making their lines on a thread, or, when
  // that thread cannot start, is finished without any (see not_started).
  static std::shared_ptr<GlobalSearchIndexer> start(std::span<const FileDiff> files, unsigned tab_width,
                                                    IndexerOptions options = {});
  // Makes every line of `files` here and now; no thread.
  static std::shared_ptr<GlobalSearchIndexer> complete(std::span<const FileDiff> files, unsigned tab_width);

  ~GlobalSearchIndexer();
  GlobalSearchIndexer(const GlobalSearchIndexer&) = delete;
  GlobalSearchIndexer& operator=(const GlobalSearchIndexer&) = delete;

  // Owner's thread: moves the runs handed over since into the index; true
  // when any came. Rethrows what stopped the thread (such as running out
  // of memory), as making the lines here would have thrown it.
  bool collect();
  // Owner's thread: waits until the thread has handed over every run (or
  // has stopped), then collects them.
  void wait_until_complete();
  // Owner's thread: waits until at least `runs` runs have been handed over
  // since the start (or the thread has stopped), then collects them.
  void wait_for_runs(std::size_t runs);
  // For tests with IndexerOptions::held: lets the thread make `runs` more
  // runs.
  void release(std::size_t runs);

  // Owner's thread: the lines collected so far.
  const GlobalSearchIndex& index() const { return index_; }
  // Whether the thread could not start, so that no line will come.
  bool not_started() const { return not_started_; }

 private:
  explicit GlobalSearchIndexer(std::shared_ptr<const std::vector<FileSnapshot>> snapshots, IndexerOptions options);
  // The thread's body. The snapshots never change once made, so it reads
  // them without the lock, as the owner does.
  void run(std::stop_token stop, std::span<const FileSnapshot> snapshots);
  // Waits under `lock` for a run to be let through; false when asked to stop.
  bool wait_for_permit(std::unique_lock<std::mutex>& lock, const std::stop_token& stop);
  void wait_until(std::size_t runs);

  const IndexerOptions options_;
  GlobalSearchIndex index_;  // the owner's
  bool not_started_ = false;

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<IndexedFiles> ready_;
  std::size_t handed_over_ = 0;  // runs, since the start
  std::size_t permits_ = 0;      // runs the test still lets through
  bool finished_ = false;
  std::exception_ptr failure_;

  // Last, so that it stops and is joined before the members above go.
  std::jthread thread_;
};

}  // namespace ombrel_cli
