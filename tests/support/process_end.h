// Whether a process that a test expects to be killed has ended.
#pragma once

#include <sys/types.h>

namespace ombrel_cli::testing {

// True once `pid` has ended: gone, or a zombie its new parent has not reaped
// yet. A killed process may still be closing down for a moment, so this
// waits up to 10 seconds for that before answering false.
bool process_ends(pid_t pid);

}  // namespace ombrel_cli::testing
