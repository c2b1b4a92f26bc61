// The main body of one invocation of omb.
#pragma once

#include <string>
#include <vector>

#include "telemetry.h"

namespace ombrel_cli {

// Runs one invocation: takes the raw process arguments (program name first)
// and where usage events go, parses the arguments, runs the command and
// returns 0 on success. Every other ending (usage errors, failed commands,
// help displays asked for with a non-zero status) writes its output, flushes
// both streams and ends the process here with _exit, so nothing else runs
// after it.
int main_body(const std::vector<std::string>& args, const telemetry::AnalyticsSettings& analytics);

// The error line: ESC "[91m", CR, "error:", ESC "[0m", a blank, the message
// and a line feed, whatever standard error is connected to.
std::string error_line(const std::string& message);

// What the process does when memory runs out, wherever that happens (the
// main thread, libcurl's transfers, capture threads): every guarded terminal
// restored, the error line of "out of memory" written straight to standard
// error and the process ended with status 1. Installed by main as the
// new-handler, so that a failed allocation is never an abort; it touches no
// heap, no lock and no buffered stream, any of which the failing thread may
// hold.
[[noreturn]] void end_on_allocation_failure() noexcept;

}  // namespace ombrel_cli
