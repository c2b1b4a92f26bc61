// Anonymous usage events: the operations the rest of the program calls to
// record them. Every operation is safe to call whether telemetry is on or
// off, and none of them prints, fails or waits for the network.
//
// Telemetry is off when OMBREL_CLI_TELEMETRY, or "telemetry" in config.json,
// is false or an off word ("0", "no", "off", "false"; trimmed, any case),
// and in builds without an analytics project key.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::telemetry {

// Where events go: the analytics project key (blank: nothing is ever sent)
// and the service's base address. Fixed when the program is built.
struct AnalyticsSettings {
  std::string key;
  std::string url;
};

// Starts telemetry for the process (before the command line is parsed):
// reads or creates the installation id, starts the upload thread and
// records "cli_install" (first run) and "cli_usage". Call once.
void initialize(const AnalyticsSettings& settings);
// Records a word the user gave where a command name was expected.
void missing_subcommand(const std::string& attempted_command);
// Records the finished command: its path ("pr view"), how long `run` took,
// and its failure, or null on success.
void command_completed(const std::string& command_path, std::chrono::nanoseconds duration,
                       const OmbrelCliError* failure);
// Hands every queued event over (within about a second, plus an upload
// already under way) and stops the transport thread.
void shutdown();

// Records one platform request ("ombrel_api_query"): the method word (GET,
// POST, PUT, PATCH, DELETE), the path as the caller wrote it (identifying
// segments are reduced here), the time it took, "success" or "error", the
// error type ("none", "io", "request", "json" or "client") and the JSON
// reader's message when the answer could not be read (never text a server
// sent).
void api_query(std::string_view method, std::string_view path, std::chrono::nanoseconds elapsed,
               std::string_view status, std::string_view error_type,
               const std::optional<std::string>& error_message);
// Looks at one successful platform answer for the account's plan, which
// later events carry; acts only on the path "/v1/viewer" and ignores
// answers it cannot read.
void observe_ombrel_response(std::string_view path, std::string_view body);

// The "endpoint" of an API query: "/" + "v1" or "api" + "/" + a known
// resource or "other"; "/v1/repositories/o/n/pulls/7" -> "/v1/repositories".
std::string anonymize_endpoint(std::string_view path);

// The AI provider and model of this process's AI call, which every usage
// event sent after it was recorded carries ("llm_provider", "llm_model").
struct RuntimeLlmMetadata {
  std::string model;
  std::string provider;  // a normalize_llm_provider text
};

// A process-wide value guarded by its own lock, held only for short
// sections with no waiting inside.
template <class T>
class GuardedSlot {
 public:
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Calls `f` with the value while holding the lock.
  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// The AI call in use: written by build_omb_command each time it builds a
// provider client, read by every event's metadata. Lock order: RUNTIME_LLM
// before the account slot (only the common metadata holds both).
using RuntimeLlmSlot = GuardedSlot<std::optional<RuntimeLlmMetadata>>;
extern RuntimeLlmSlot RUNTIME_LLM;

// The canonical AI provider id for an id or alias ("Claude" ->
// "anthropic"; ASCII letter case ignored), "other" for anything else and
// for "".
const char* normalize_llm_provider(std::string_view id);

// Records one completion that got an answer ("llm_provider_invocation"):
// its duration and, when it failed all the same (NoCompletionChoice), the
// error's telemetry word and text; no word on success.
void llm_invocation(std::chrono::nanoseconds duration, const char* error_type = nullptr,
                    std::string error_message = {});
// Records a failure around an AI call ("llm_provider_exception").
void llm_exception(std::string_view error_type, std::string_view error_message);

// `message`, or none while the AI provider in use is the local one
// ("ollama"), whose errors never leave the machine.
std::optional<std::string> remote_llm_error_message(std::optional<std::string> message);

// Records one run of a local agent program ("agent_provider_invocation"):
// the agent word ("codex-cli", "claude-cli", "opencode-cli"), how long it
// ran, and the error type ("spawn", "interrupted", "exit_status"), none on
// success.
void agent_invocation(std::string_view provider, std::chrono::nanoseconds duration,
                      std::optional<std::string_view> error_type);

// How an agent run ended.
enum class AgentOutcome { Success, Interrupted, Error };

// Records the end of an agent run ("agent_summary").
void agent_summary(std::string_view provider, uint64_t tokens_used, std::chrono::nanoseconds duration,
                   uint64_t tool_calls, AgentOutcome outcome);

// Whole milliseconds of `duration` (0 when negative).
uint64_t duration_ms(std::chrono::nanoseconds duration);

}  // namespace ombrel_cli::telemetry
