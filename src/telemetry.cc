#include "telemetry.h"

namespace ombrel_cli::telemetry {

void initialize() {}
void missing_subcommand(const std::string&) {}
void command_completed(const std::string&, std::chrono::nanoseconds, const OmbrelCliError*) {}
void shutdown() {}

}  // namespace ombrel_cli::telemetry
