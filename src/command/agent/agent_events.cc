#include "command/agent/agent_events.h"

namespace ombrel_cli::agent {

// Telemetry has no agent events yet; these are where the run hands them
// over once it has.
void send_agent_summary(std::string_view, std::uint64_t, std::chrono::nanoseconds, std::uint64_t,
                        std::string_view) {}

void send_agent_invocation(std::string_view, std::chrono::nanoseconds, std::optional<std::string_view>) {}

}  // namespace ombrel_cli::agent
