#include "util/worker_pool.h"

#include <sched.h>

#include <utility>

#include "common/thread_start.h"

namespace vz_lib::worker_pool {

namespace {

// Pieces for each thread that takes them.
constexpr size_t kPiecesPerThread = 8;

// The processors the process may run on (a benchmark or a container may hold
// it to fewer than the machine has).
size_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

void erase_group(std::vector<JobGroup*>& groups, const JobGroup* group) {
  groups.erase(std::find(groups.begin(), groups.end(), group));
}

}  // namespace

size_t piece_count(size_t n, size_t min_piece, size_t threads) {
  if (threads <= 1) return n > 0 ? 1 : 0;
  return std::clamp<size_t>(n / std::max<size_t>(min_piece, 1), 1, kPiecesPerThread * threads);
}

Pool::Pool() : Pool(processors() - 1) {}

Pool::Pool(size_t max_threads) : max_threads_(max_threads) {}

Pool::~Pool() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

size_t Pool::started_threads() const {
  std::lock_guard guard(mutex_);
  return threads_.size();
}

void Pool::queue(JobGroup& group, std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard guard(mutex_);
    group.queued_.push_back(std::move(job));
    if (group.queued_.size() == 1) {
      try {
        with_jobs_.push_back(&group);
      } catch (...) {
        group.queued_.pop_back();
        throw;
      }
    }
    ++group.unfinished_;
    // Under the lock: once it is released, the job may finish and the
    // group's waiter return and drop the group.
    group.changed_.notify_one();
    if (idle_ > woken_) {
      ++woken_;
      wake_.notify_one();
    } else if (!refused_ && threads_.size() + starting_ < max_threads_) {
      ++starting_;
      start = true;
    }
  }
  if (!start) return;
  auto thread = common::start_thread<std::thread>([this] { work(); });
  std::lock_guard guard(mutex_);
  --starting_;
  if (thread) {
    threads_.push_back(std::move(*thread));
  } else {
    refused_ = true;
  }
}

void Pool::run_next(JobGroup& group, std::unique_lock<std::mutex>& lock) {
  std::function<void()> job = std::move(group.queued_.back());
  group.queued_.pop_back();
  if (group.queued_.empty()) erase_group(with_jobs_, &group);
  lock.unlock();
  std::exception_ptr failure;
  try {
    job();
  } catch (...) {
    failure = std::current_exception();
  }
  // What the job captured goes before the group can count it finished.
  job = nullptr;
  lock.lock();
  if (failure && !group.failure_) {
    group.failure_ = std::move(failure);
    if (!group.queued_.empty()) {
      group.unfinished_ -= group.queued_.size();
      group.queued_.clear();
      erase_group(with_jobs_, &group);
    }
  }
  if (--group.unfinished_ == 0) group.changed_.notify_all();
}

void Pool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!with_jobs_.empty()) {
      run_next(*with_jobs_.back(), lock);
      continue;
    }
    if (stopping_) return;
    ++idle_;
    wake_.wait(lock, [this] { return woken_ > 0 || stopping_; });
    if (woken_ > 0) --woken_;
    --idle_;
  }
}

JobGroup::~JobGroup() {
  try {
    wait();
  } catch (...) {
    // Only the jobs' own failure: a caller that wanted it called wait().
  }
}

void JobGroup::wait() {
  std::unique_lock lock(pool_.mutex_);
  while (true) {
    if (!queued_.empty()) {
      pool_.run_next(*this, lock);
      continue;
    }
    if (unfinished_ == 0) break;
    changed_.wait(lock);
  }
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vz_lib::worker_pool
