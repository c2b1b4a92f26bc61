// The engine's parallel work runs on oneTBB's pool of worker threads, which
// starts its threads when parallel work first needs them. A start the kernel
// refuses (a limit on processes or threads, a container's pids limit, an
// address space with no room for a stack) is an exception thrown out of the
// algorithm, or out of a worker, where it ends the process. Parallel work
// goes through here: where no thread can start, it runs in an arena of one,
// on the calling thread alone, which asks the pool for no worker.
//
//   worker_pool::in_pool([&] { tbb::parallel_for(size_t{0}, n, work_on); });
#pragma once

#include <utility>

#include <oneapi/tbb/task_arena.h>

namespace vz_lib::worker_pool {

// Whether a thread can start now: one is started and joined.
bool a_thread_can_start();

// Runs `work` as it is where a thread can start, else in an arena of one.
template <typename Work>
decltype(auto) in_pool(Work&& work) {
  if (a_thread_can_start()) return std::forward<Work>(work)();
  tbb::task_arena alone(1);
  return alone.execute(std::forward<Work>(work));
}

}  // namespace vz_lib::worker_pool
