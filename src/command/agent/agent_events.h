// The usage events of an agent run, handed to telemetry.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel_cli::agent {

// "agent_summary": the agent id ("codex-cli"), tokens, duration, tool calls
// and "success", "error" or "interrupted".
void send_agent_summary(std::string_view agent, std::uint64_t tokens, std::chrono::nanoseconds elapsed,
                        std::uint64_t tool_calls, std::string_view status);
// "agent_invocation": the agent id, duration and the error type ("spawn",
// "exit_status", "interrupted"), none on success.
void send_agent_invocation(std::string_view agent, std::chrono::nanoseconds elapsed,
                           std::optional<std::string_view> error_type);

}  // namespace ombrel_cli::agent
