#include "util/worker_pool.h"

#include <system_error>
#include <thread>

namespace vz_lib::worker_pool {

bool a_thread_can_start() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vz_lib::worker_pool
