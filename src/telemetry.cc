#include "telemetry.h"

namespace ombrel_cli::telemetry {

void initialize() {}
void missing_subcommand(const std::string&) {}
void command_completed(const std::string&, std::chrono::nanoseconds, const OmbrelCliError*) {}
void shutdown() {}
void api_query(std::string_view, std::string_view, std::chrono::nanoseconds, std::string_view,
               std::string_view, const std::optional<std::string>&) {}
void observe_ombrel_response(std::string_view, std::string_view) {}

}  // namespace ombrel_cli::telemetry
