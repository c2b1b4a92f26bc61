// The engine's parallel work runs on a pool of threads started for it, and
// on the thread that waits for it, which takes jobs too. The pool starts a
// thread only when a job is queued and none is idle, up to one for each
// processor the process may run on besides the waiting one. A start the
// kernel refuses (a limit on processes or threads, a container's pids
// limit, an address space with no room for a stack) leaves the pool at the
// threads that did start and it starts no more: the work is done by those,
// or by the waiting thread alone, with the same result.
//
//   worker_pool::Pool pool;
//   worker_pool::JobGroup jobs(pool);
//   jobs.run([&] { ... jobs.run(...) ... });
//   jobs.wait();
//
//   worker_pool::for_each_index(paths.size(), [&](size_t i) { ... });
//
// A thread that waits for a group runs only that group's jobs, never one of
// another group, so a job may wait for a group of its own while it holds a
// lock that an unrelated job takes.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vz_lib::worker_pool {

class JobGroup;

// The threads of one piece of parallel work, joined when it is dropped;
// every group on it must have been waited for by then. Safe to use from
// any of its threads.
class Pool {
 public:
  // Up to one thread for each processor the process may run on, but one.
  Pool();
  explicit Pool(size_t max_threads);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // The most threads it starts (the waiting thread not counted).
  size_t max_threads() const { return max_threads_; }
  // The threads it has started so far.
  size_t started_threads() const;

 private:
  friend class JobGroup;

  void queue(JobGroup& group, std::function<void()> job);
  // Takes the last job queued in `group` and runs it with the lock
  // released; `lock` holds mutex_ before and after.
  void run_next(JobGroup& group, std::unique_lock<std::mutex>& lock);
  void work();

  const size_t max_threads_;
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  std::condition_variable wake_;  // an idle thread waits here
  std::vector<JobGroup*> with_jobs_;  // the groups with queued jobs, the latest last
  size_t idle_ = 0;                   // threads waiting on wake_
  size_t woken_ = 0;                  // of those, how many a queued job has claimed
  size_t starting_ = 0;               // starts under way on other threads
  bool refused_ = false;              // a start failed: no more are tried
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Jobs that are waited for together. Jobs may queue more jobs in their own
// group or in groups of their own. The first exception a job throws is kept,
// the group's jobs not started yet are dropped, and wait() throws it.
class JobGroup {
 public:
  explicit JobGroup(Pool& pool) : pool_(pool) {}
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;
  // Waits for the jobs not waited for; a failure of theirs is dropped.
  ~JobGroup();

  void run(std::function<void()> job) { pool_.queue(*this, std::move(job)); }
  // Runs the group's queued jobs on the calling thread, and waits for those
  // that run elsewhere, until every job has finished.
  void wait();

 private:
  friend class Pool;

  Pool& pool_;
  // Guarded by the pool's mutex:
  std::vector<std::function<void()>> queued_;
  size_t unfinished_ = 0;         // queued or running
  std::condition_variable changed_;  // the waiter waits here
  std::exception_ptr failure_;
};

// How many pieces of at least `min_piece` items (one piece for fewer) the
// pool's threads and the waiting one take [0, n) in: a few for each, so
// that one slow piece does not leave the others idle.
size_t piece_count(size_t n, size_t min_piece, size_t threads);

// Calls body(begin, end) for pieces that together cover [0, n) once, each
// of at least `min_piece` items unless all of them are fewer, on the pool
// and the calling thread, and returns once all have returned.
template <typename Body>
void for_each_piece(Pool& pool, size_t n, size_t min_piece, const Body& body) {
  const size_t pieces = piece_count(n, min_piece, pool.max_threads() + 1);
  if (pieces <= 1) {
    if (n > 0) body(size_t{0}, n);
    return;
  }
  JobGroup group(pool);
  for (size_t k = 0; k < pieces; ++k) {
    group.run([&body, n, pieces, k] { body(k * n / pieces, (k + 1) * n / pieces); });
  }
  group.wait();
}

// Calls body(i) for each i in [0, n) on a pool of its own.
template <typename Body>
void for_each_index(size_t n, const Body& body) {
  Pool pool;
  for_each_piece(pool, n, 1, [&body](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) body(i);
  });
}

}  // namespace vz_lib::worker_pool
