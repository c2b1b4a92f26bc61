/*
 * Builds the global search index from fixed copies of the files, either on a worker thread in runs
 * or all at once in `complete`. `start` puts the snapshots in a shared vector and launches a
 * thread running `run`. That thread cuts the snapshots into runs with `run_end` and indexes each
 * run outside the lock. It then queues the run in `ready_`, counts it in `handed_over_` and wakes
 * `changed_`. The owner moves queued runs into `index_` with `collect`, or blocks in `wait_until`
 * first; with `held`, each run also needs a permit given by `release`.
 */
#include "viewer/global_search_indexer.h"

#include <algorithm>
#include <utility>

#include "base/thread_start.h"

namespace ombrel_cli {
namespace {

// The end of the run of files that starts at `first`: files are added
// until their lines (counted on both sides) reach `lines`.
std::size_t run_end(std::span<const FileSnapshot> snapshots, std::size_t first, std::size_t lines) {
  // The run ends once its lines reach `lines`, but the `end == first` clause always takes the
  // first file, so every call moves forward even when `lines` is 0 or the first file is binary.
  std::size_t end = first;
  std::size_t taken = 0;
  // Example with lines = 5 and files of 3, 4 and 2 lines: file 0 gives taken = 3 < 5, file 1 gives
  // 7, so the loop stops and returns first + 2.
  while (end < snapshots.size() && (end == first || taken < lines)) {
    const FileSnapshot& f = snapshots[end++];
    // A binary file joins the run without adding to its count.
    if (f.is_binary) continue;
    // Newlines are counted on both sides, so a last line with no '\n' is not counted.
    taken += static_cast<std::size_t>(std::count(f.old_content.begin(), f.old_content.end(), '\n') +
                                      std::count(f.new_content.begin(), f.new_content.end(), '\n'));
  }
  return end;
}

}  // namespace

GlobalSearchIndexer::GlobalSearchIndexer(std::shared_ptr<const std::vector<FileSnapshot>> snapshots,
                                         IndexerOptions options)
    : options_(options), index_(std::move(snapshots)) {}

std::shared_ptr<GlobalSearchIndexer> GlobalSearchIndexer::start(std::span<const FileDiff> files, unsigned tab_width,
                                                                IndexerOptions options) {
  // The snapshots are shared so that the thread's lambda holds its own reference to the vector it
  // reads.
  auto snapshots = std::make_shared<const std::vector<FileSnapshot>>(snapshots_of(files, tab_width));
  std::shared_ptr<GlobalSearchIndexer> out(new GlobalSearchIndexer(std::move(snapshots), options));
  // An empty review has nothing to index, so the indexer is finished at once with no thread, and
  // not_started stays false.
  if (files.empty()) {
    out->finished_ = true;
  } else if (auto thread = start_thread([raw = out.get(), snapshots = out->index_.shared_snapshots()](
                                             std::stop_token stop) { raw->run(std::move(stop), *snapshots); })) {
    // The lambda keeps a raw `this`; `thread_` is the last member, so it is stopped and joined
    // before the members that `run` touches are destroyed.
    out->thread_ = std::move(*thread);
  } else {
    // Setting finished_ as well lets every wait return at once instead of blocking for runs that
    // will never come.
    out->not_started_ = true;
    out->finished_ = true;
  }
  return out;
}

std::shared_ptr<GlobalSearchIndexer> GlobalSearchIndexer::complete(std::span<const FileDiff> files,
                                                                   unsigned tab_width) {
  auto snapshots = std::make_shared<const std::vector<FileSnapshot>>(snapshots_of(files, tab_width));
  std::shared_ptr<GlobalSearchIndexer> out(new GlobalSearchIndexer(snapshots, IndexerOptions{}));
  // Every file is indexed on the calling thread in one go; `ready_` stays empty, so `collect`
  // later adds nothing.
  out->index_.append(index_files(*snapshots, 0, snapshots->size()));
  out->finished_ = true;
  return out;
}

GlobalSearchIndexer::~GlobalSearchIndexer() = default;

// The snapshots are read without the lock; only the hand-over to the owner goes through `mutex_`.
void GlobalSearchIndexer::run(std::stop_token stop, std::span<const FileSnapshot> snapshots) {
  try {
    std::size_t first = 0;
    while (first < snapshots.size()) {
      {
        std::unique_lock lock(mutex_);
        // The permit is taken under the lock, and the lock is released before indexing, so the
        // owner can collect while the next run is made.
        if (!wait_for_permit(lock, stop)) return;
      }
      const std::size_t end = run_end(snapshots, first, options_.lines_per_run);
      // Indexing runs outside the lock, because it is the slow part.
      IndexedFiles run = index_files(snapshots, first, end);
      first = end;
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(run));
      ++handed_over_;
      // finished_ is set in the same locked step as the last push, so a waiter that sees it also
      // finds every run in `ready_`.
      finished_ = first == snapshots.size();
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    // The exception is kept for `collect` to rethrow on the owner's thread, and finished_ wakes
    // anyone waiting in `wait_until`.
    failure_ = std::current_exception();
    finished_ = true;
    changed_.notify_all();
  }
}

bool GlobalSearchIndexer::wait_for_permit(std::unique_lock<std::mutex>& lock, const std::stop_token& stop) {
  // Without `held` there is no permit to wait for; only a stop request ends the run.
  if (!options_.held) return !stop.stop_requested();
  // This wait returns the predicate's value, so it is false only when a stop is requested before
  // any permit arrives.
  if (!changed_.wait(lock, stop, [this] { return permits_ > 0; })) return false;
  --permits_;
  return true;
}

bool GlobalSearchIndexer::collect() {
  std::deque<IndexedFiles> runs;
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the queue under the lock; appending happens after the lock is released, so
    // the thread is not held up by it.
    runs.swap(ready_);
    failure = std::exchange(failure_, nullptr);
  }
  // Runs that were finished before a failure still reach the index before the failure is rethrown.
  for (IndexedFiles& run : runs) index_.append(std::move(run));
  if (failure) std::rethrow_exception(failure);
  return !runs.empty();
}

void GlobalSearchIndexer::wait_until(std::size_t runs) {
  {
    std::unique_lock lock(mutex_);
    // finished_ also ends the wait when the thread failed or ran out of files early; with SIZE_MAX
    // from `wait_until_complete`, only finished_ can end it.
    changed_.wait(lock, [&] { return handed_over_ >= runs || finished_; });
  }
  collect();
}

void GlobalSearchIndexer::wait_until_complete() { wait_until(SIZE_MAX); }

void GlobalSearchIndexer::wait_for_runs(std::size_t runs) { wait_until(runs); }

void GlobalSearchIndexer::release(std::size_t runs) {
  std::lock_guard lock(mutex_);
  // Permits add up, so release(2) lets two more runs through, one at a time.
  permits_ += runs;
  changed_.notify_all();
}

}  // namespace ombrel_cli
