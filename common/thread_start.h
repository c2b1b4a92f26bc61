// Starting a thread as a value. A limit on processes or threads
// (RLIMIT_NPROC, a container's pids limit) or an address space with no room
// for another stack makes the start fail, which std::thread and std::jthread
// report by throwing std::system_error; uncaught, that aborts the process.
// Every thread of both products is started through here, so that the work
// that wanted it can do without it instead.
//
//   auto worker = start_thread([](std::stop_token stop) { ... });
//   if (!worker) ... go on without it; worker.error().message() says why ...
//   thread_ = std::move(*worker);
//
// When the start fails, `body` (and what it captured) is destroyed.
#pragma once

#include <expected>
#include <system_error>
#include <thread>
#include <utility>

#include "common/io_error.h"

namespace common {

template <typename Thread = std::jthread, typename Body>
std::expected<Thread, IoError> start_thread(Body&& body) {
  try {
    return Thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    return std::unexpected(IoError::from_os(e.code().value()));
  }
}

}  // namespace common
