/*
 * Forwards the agent run's usage events to telemetry, first mapping the summary's status text onto
 * the telemetry outcome.
 */
#include "command/agent/agent_events.h"

#include "telemetry.h"

namespace ombrel_cli::agent {

void send_agent_summary(std::string_view agent, std::uint64_t tokens, std::chrono::nanoseconds elapsed,
                        std::uint64_t tool_calls, std::string_view status) {
  // Any status other than exactly "success" or "interrupted", including an unknown or misspelt
  // one, is reported as Error.
  const telemetry::AgentOutcome outcome = status == "success"       ? telemetry::AgentOutcome::Success
                                          : status == "interrupted" ? telemetry::AgentOutcome::Interrupted
                                                                    : telemetry::AgentOutcome::Error;
  telemetry::agent_summary(agent, tokens, elapsed, tool_calls, outcome);
}

void send_agent_invocation(std::string_view agent, std::chrono::nanoseconds elapsed,
                           std::optional<std::string_view> error_type) {
  telemetry::agent_invocation(agent, elapsed, error_type);
}

}  // namespace ombrel_cli::agent
