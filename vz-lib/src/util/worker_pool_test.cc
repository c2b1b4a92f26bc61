/*
 * Tests the pool through its public calls: how ranges are split into pieces, jobs queued by jobs,
 * waiting threads keeping to their own group, failures coming out of wait(), and for_each_index.
 */
#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vz_lib::worker_pool {
namespace {

TEST(WorkerPoolTest, PiecesCoverTheRangeOnceEachLongEnough) {
  for (const size_t threads : {size_t{0}, size_t{3}}) {
    for (const size_t min_piece : {size_t{1}, size_t{100}}) {
      // The sizes straddle multiples of min_piece. With min 100 and 3 threads, piece_count gets 4
      // threads and clamps n/100 to [1, 32]: 99 makes one piece, and 201 makes pieces [0, 100) and
      // [100, 201).
      for (const size_t n : {0, 1, 99, 100, 199, 200, 201, 1000, 100000}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads << ", min " << min_piece << ", n " << n);
        Pool pool(threads);
        std::mutex mutex;
        std::vector<std::pair<size_t, size_t>> pieces;
        for_each_piece(pool, n, min_piece, [&](size_t begin, size_t end) {
          std::lock_guard guard(mutex);
          pieces.emplace_back(begin, end);
        });
        std::sort(pieces.begin(), pieces.end());
        size_t next = 0;
        for (const auto& [begin, end] : pieces) {
          EXPECT_EQ(begin, next);
          // A range shorter than min_piece is one piece of the whole range.
          EXPECT_GE(end - begin, std::min(n, min_piece));
          next = end;
        }
        EXPECT_EQ(next, n);
        EXPECT_EQ(pieces.empty(), n == 0);
        // Without a thread of its own, the range is one piece.
        if (threads == 0) {
          // With max_threads 0, for_each_piece passes 1 thread to piece_count, which then gives at
          // most one piece.
          EXPECT_LE(pieces.size(), 1u);
        }
        EXPECT_LE(pool.started_threads(), threads);
      }
    }
  }
}

// Each job queues `fan_out` more down to `depth`, and counts one piece
// of items through a range of its own, as the directory walk does.
void spread(JobGroup& group, Pool& pool, int depth, std::atomic<size_t>& jobs, std::atomic<size_t>& items) {
  ++jobs;
  // With at least one thread, 250/100 makes two pieces of 125. The job waits on a nested group
  // from inside the pool.
  for_each_piece(pool, 250, 100, [&](size_t begin, size_t end) { items += end - begin; });
  if (depth == 0) return;
  // depth is copied because the job outlives this call. The group, the pool and the counters are
  // taken by reference and live until wait() returns.
  for (int i = 0; i < 4; ++i) group.run([&, depth] { spread(group, pool, depth - 1, jobs, items); });
}

TEST(WorkerPoolTest, JobsQueuedByJobsAllRunBeforeWaitReturns) {
  for (const size_t threads : {size_t{0}, size_t{1}, size_t{7}}) {
    SCOPED_TRACE(threads);
    Pool pool(threads);
    std::atomic<size_t> jobs{0};
    std::atomic<size_t> items{0};
    JobGroup group(pool);
    group.run([&] { spread(group, pool, 5, jobs, items); });
    group.wait();
    // 1 + 4 + ... + 4^5 jobs.
    EXPECT_EQ(jobs.load(), 1365u);
    // Each job counts all 250 items once.
    EXPECT_EQ(items.load(), 1365u * 250);
    EXPECT_LE(pool.started_threads(), threads);
  }
}

// Set while a thread waits inside its own for_each_piece. If that thread picked up another outer
// job during the wait, the job would find the flag already set.
thread_local bool waiting_for_pieces = false;

TEST(WorkerPoolTest, AThreadWaitingForAGroupRunsNoJobOfAnother) {
  Pool pool(4);
  JobGroup outer(pool);
  std::atomic<size_t> intruded{0};
  std::atomic<size_t> pieces{0};
  for (int i = 0; i < 200; ++i) {
    outer.run([&] {
      if (waiting_for_pieces) ++intruded;
      waiting_for_pieces = true;
      for_each_piece(pool, 64, 1, [&](size_t, size_t) { ++pieces; });
      waiting_for_pieces = false;
    });
  }
  outer.wait();
  EXPECT_EQ(intruded.load(), 0u);
  // On a pool of 4 threads, piece_count(64, 1, 5) clamps 64 to 40 pieces per outer job.
  EXPECT_GT(pieces.load(), 200u);
}

TEST(WorkerPoolTest, TheFirstFailureComesOutOfWaitAndDropsTheJobsNotStarted) {
  for (const size_t threads : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(threads);
    Pool pool(threads);
    std::atomic<size_t> ran{0};
    {
      JobGroup group(pool);
      // A job that queues more and then fails.
      group.run([&] {
        // These are queued before the throw. Those not yet started when the failure is recorded
        // are dropped.
        for (int i = 0; i < 1000; ++i) group.run([&] { ++ran; });
        throw std::runtime_error("the first");
      });
      EXPECT_THROW(
          {
            try {
              group.wait();
            } catch (const std::runtime_error& e) {
              EXPECT_STREQ(e.what(), "the first");
              // Rethrown so that EXPECT_THROW sees the exception's type.
              throw;
            }
          },
          std::runtime_error);
    }
    // Alone, the waiting thread had started none of those it queued.
    if (threads == 0) {
      // wait() runs the first job on this thread. Its failure clears the 1000 queued jobs before
      // any of them can run.
      EXPECT_EQ(ran.load(), 0u);
    }
    // The pool goes on with the next group.
    std::atomic<size_t> after{0};
    // wait() has cleared the group's failure, so the same pool takes a new group normally.
    for_each_piece(pool, 100, 1, [&](size_t begin, size_t end) { after += end - begin; });
    EXPECT_EQ(after.load(), 100u);
  }
}

TEST(WorkerPoolTest, ForEachIndexCallsEveryIndexOnce) {
  // Atomic counters, because the indices may run on several threads.
  std::vector<std::atomic<int>> seen(5000);
  for_each_index(seen.size(), [&](size_t i) { ++seen[i]; });
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& s) { return s.load() == 1; }));
}

}  // namespace
}  // namespace vz_lib::worker_pool
