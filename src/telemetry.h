// Usage telemetry as the main body drives it. Every operation is safe to
// call whether telemetry is on or off, and none of them prints or fails.
//
// This build records nothing yet: the operations keep their final shape so
// that the main body calls them in the right places.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// Records one platform request ("ombrel_api_query"): the method word (GET,
// POST, PUT, PATCH, DELETE), the path as the caller wrote it (identifying
// segments are reduced here), the time it took, "success" or "error", the
// error type ("none", "request", "json" or "client") and the error detail.
void api_query(std::string_view method, std::string_view path, std::chrono::nanoseconds elapsed,
               std::string_view status, std::string_view error_type,
               const std::optional<std::string>& error_message);
// Looks at one successful platform answer for the account's plan, which
// later events carry; acts only on the path "/v1/viewer" and ignores
// answers it cannot read.
void observe_ombrel_response(std::string_view path, std::string_view body);

// The AI provider and model of this process's AI call, which every usage
// event sent after it was recorded carries ("llm_provider", "llm_model").
struct RuntimeLlmMetadata {
  std::string model;
  std::string provider;  // a normalize_llm_provider text
};

// A process-wide slot for one RuntimeLlmMetadata, guarded by its own lock:
// written once by build_omb_command, read by every event's metadata.
class RuntimeLlmSlot {
 public:
  void set(RuntimeLlmMetadata value);
  std::optional<RuntimeLlmMetadata> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<RuntimeLlmMetadata> value_;
};

extern RuntimeLlmSlot RUNTIME_LLM;

// The canonical AI provider id for an id or alias ("Claude" ->
// "anthropic"; ASCII letter case ignored), "other" for anything else and
// for "".
const char* normalize_llm_provider(std::string_view id);

// Records one completion that got an answer ("llm_provider_invocation"):
// its duration and its error (NoCompletionChoice), or null on success.
void llm_invocation(std::chrono::nanoseconds duration, const ProviderError* error);
// Records a failure around an AI call ("llm_provider_exception").
void llm_exception(std::string_view error_type, std::string_view error_message);

}  // namespace ombrel_cli::telemetry
