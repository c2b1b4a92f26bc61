// Waiting for an agent child while listening for Ctrl-C, and stopping the
// child's whole process group in two steps: SIGINT, then after a grace of
// 2 seconds SIGKILL.
#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include "base/interrupt_watch.h"
#include "base/io_error.h"
#include "common/process.h"

namespace ombrel_cli::agent {

inline constexpr std::chrono::seconds kStopGrace{2};

// kill(-group, signal); a group that is gone (ESRCH) counts as success. A
// group id below 2 is refused (EINVAL).
std::expected<void, IoError> signal_process_group(int group, int signal);

// Waits for the child's exit or an interrupt, the interrupt looked at first:
// none when the interrupt came (it is then forgotten by the watch), else
// the child's status.
std::expected<std::optional<common::ExitStatus>, IoError> wait_for_child(const InterruptWatch& watch, common::StartedChild& child);

// After an interrupt: SIGINT to the child's group; when the child exits
// within `grace`, SIGKILL to what is left of the group at once, else
// SIGKILL to the group when the grace ends. Returns the child's status.
// Interrupts that come meanwhile change nothing.
std::expected<common::ExitStatus, IoError> stop_child(common::StartedChild& child, std::chrono::milliseconds grace = kStopGrace);

}  // namespace ombrel_cli::agent
