// Ctrl-C as something a loop can wait for: while an InterruptWatch lives,
// SIGINT no longer ends omb but writes a byte to a pipe, and wait_for_input
// reports it beside the descriptors the caller is waiting on. The previous
// disposition of SIGINT comes back when the watch goes.
//
// Only one watch may live at a time in the process.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <signal.h>

#include "base/io_error.h"
#include "base/unique_fd.h"

namespace ombrel_cli {

class InterruptWatch {
 public:
  // Installs the handler. Fails with the error of pipe2 or sigaction.
  static std::expected<std::unique_ptr<InterruptWatch>, IoError> install();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

  // Readable once an interrupt has come (and stays so: the byte is never
  // taken out, so every later wait sees it too).
  int fd() const { return read_.get(); }
  // True when an interrupt has come.
  bool interrupted() const;
  // Forgets the interrupts that came so far, so that fd() waits for the
  // next one.
  void clear() const;

 private:
  InterruptWatch(UniqueFd read, UniqueFd write) : read_(std::move(read)), write_(std::move(write)) {}
  UniqueFd read_;
  UniqueFd write_;
  struct sigaction previous_ {};
  bool installed_ = false;
};

// What ended a wait_for_input.
enum class WaitOutcome { Interrupted, Ready, TimedOut };

// Waits until `other_fd` (when >= 0) becomes readable (or reports hang-up),
// `deadline` passes, or Ctrl-C comes; the interrupt is looked at first, so
// when both are ready the interrupt wins. A failing poll counts as Ready.
WaitOutcome wait_for_input(const InterruptWatch& watch, int other_fd,
                           std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace ombrel_cli
