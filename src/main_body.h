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
// after it. Output that could not be written, to standard output or
// standard error, by the command, the help or version display or the update
// notice, fails the run with its IoError (status 1), unless the stream's
// reader had gone (a closed pipe): that run ends quietly with status 0.
int main_body(const std::vector<std::string>& args, const telemetry::AnalyticsSettings& analytics);

// The error line: ESC "[91m", CR, "error:", ESC "[0m", a blank, the message
// and a line feed, whatever standard error is connected to.
std::string error_line(const std::string& message);

// What every entry of the process sets up first: /dev/null opened on each
// of the standard descriptors 0, 1 and 2 that was closed, so that no file
// or socket opened later takes its number (output that goes nowhere is then
// written as to /dev/null; where /dev/null cannot be opened, the error line
// and status 1); SIGPIPE ignored, so that a closed pipe is a write error,
// never a silent death; and the two last guards below, so that neither
// memory running out nor an exception that nothing caught is ever an abort.
void guard_process();

// What the process does when memory runs out, wherever that happens (the
// main thread, libcurl's transfers, capture threads): every guarded terminal
// restored, a spinner's line cleared (base/drawn_line.h), the error line of
// "out of memory" written straight to standard error and the process ended
// with status 1. guard_process makes it the new-handler; it touches no heap,
// no lock and no buffered stream, any of which the failing thread may hold.
[[noreturn]] void end_on_allocation_failure() noexcept;

// The same end for std::terminate: an exception that escaped main or a
// thread's body (or a noexcept function), or a terminate without one. The
// error line holds the exception's what() with its control characters
// replaced by "?", else "the command ended abnormally"; the status is 1.
// guard_process makes it the terminate handler (a live TerminalRestore
// passes terminate on to it).
[[noreturn]] void end_on_uncaught_exception() noexcept;

}  // namespace ombrel_cli
