// Usage telemetry as the main body drives it. Every operation is safe to
// call whether telemetry is on or off, and none of them prints or fails.
//
// This build records nothing yet: the operations keep their final shape so
// that the main body calls them in the right places.
#pragma once

#include <chrono>
#include <string>

#include "error.h"

namespace ombrel_cli::telemetry {

// Starts telemetry for the process (before the command line is parsed).
void initialize();
// Records a word the user gave where a command name was expected.
void missing_subcommand(const std::string& attempted_command);
// Records the finished command: its path ("pr view"), how long `run` took,
// and its failure, or null on success.
void command_completed(const std::string& command_path, std::chrono::nanoseconds duration,
                       const OmbrelCliError* failure);
// Hands every queued event over and stops the transport thread.
void shutdown();

}  // namespace ombrel_cli::telemetry
