// The catalogue of usage events: every event the program sends, with its
// own properties in the order they are set.
#include <limits>

#include "common/ascii_case.h"
#include "telemetry.h"
#include "telemetry/state.h"

namespace ombrel_cli::telemetry {
namespace {

// Two outcomes only; agent_summary builds its own word for its third outcome.
const char* status_word(bool failed) { return failed ? "error" : "success"; }

}  // namespace

// Zero and negative durations give 0; others are truncated, so 1999.6 ms gives 1999.
uint64_t duration_ms(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  // Nanoseconds held in 64 bits never exceed the range of whole
  // milliseconds, so there is nothing to saturate.
  return static_cast<uint64_t>(duration.count()) / 1'000'000u;
}

// A null failure means success with error_type "none"; otherwise the failure supplies its own
// telemetry word.
void command_completed(const std::string& command_path, std::chrono::nanoseconds duration,
                       const OmbrelCliError* failure) {
  capture("cli_command", {Property{"command", command_path},
                          Property{"status", status_word(failure != nullptr)},
                          Property{"error_type", failure ? failure->telemetry_word() : "none"},
                          Property{"duration_ms", duration_ms(duration)}});
}

void missing_subcommand(const std::string& attempted_command) {
  capture_dynamic("cli_missing_subcommand",
                  {Property{"attempted_command", attempted_command}, Property{"status", "error"}});
}

// The message is withheld when the runtime LLM provider is "ollama". When no runtime metadata is
// set, it passes through.
std::optional<std::string> remote_llm_error_message(std::optional<std::string> message) {
  const bool local = RUNTIME_LLM.with([](const std::optional<RuntimeLlmMetadata>& llm) {
    return llm && llm->provider == "ollama";
  });
  if (local) return std::nullopt;
  return message;
}

// Properties come in the order status, error_type, duration_ms. error_message follows only for a
// failure with a provider other than "ollama". A null error_type means success, and the message
// argument is then ignored.
void llm_invocation(std::chrono::nanoseconds duration, const char* error_type, std::string error_message) {
  std::vector<Property> properties{Property{"status", status_word(error_type != nullptr)},
                                   Property{"error_type", error_type ? error_type : "none"},
                                   Property{"duration_ms", duration_ms(duration)}};
  if (error_type) {
    if (auto message = remote_llm_error_message(std::move(error_message))) {
      properties.emplace_back("error_message", std::move(*message));
    }
  }
  capture_dynamic("llm_provider_invocation", std::move(properties));
}

// Unlike llm_invocation, this event carries no duration and its status is always "error".
void llm_exception(std::string_view error_type, std::string_view error_message) {
  std::vector<Property> properties{Property{"status", "error"}, Property{"error_type", error_type}};
  if (auto message = remote_llm_error_message(std::string(error_message))) {
    properties.emplace_back("error_message", std::move(*message));
  }
  capture_dynamic("llm_provider_exception", std::move(properties));
}

// Any present error_type, even an empty one, makes the status "error".
void agent_invocation(std::string_view provider, std::chrono::nanoseconds duration,
                      std::optional<std::string_view> error_type) {
  capture("agent_provider_invocation",
          {Property{"provider", provider}, Property{"status", status_word(error_type.has_value())},
           Property{"error_type", error_type.value_or("none")}, Property{"duration_ms", duration_ms(duration)}});
}

void agent_summary(std::string_view provider, uint64_t tokens_used, std::chrono::nanoseconds duration,
                   uint64_t tool_calls, AgentOutcome outcome) {
  // Any outcome other than Success and Interrupted maps to "error".
  const char* status = outcome == AgentOutcome::Success       ? "success"
                       : outcome == AgentOutcome::Interrupted ? "interrupted"
                                                              : "error";
  capture_dynamic("agent_summary", {Property{"provider", provider}, Property{"tokens_used", tokens_used},
                                    Property{"duration_ms", duration_ms(duration)},
                                    Property{"tool_calls", tool_calls}, Property{"status", status}});
}

// Reduces a request path to "/version/resource" so that ids and names stay out of events:
// "/v1/repositories/owner/name/pulls/7" gives "/v1/repositories".
std::string anonymize_endpoint(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Collects at most the first two non-empty segments; empty ones, from leading or repeated
  // slashes, are skipped. For "//v1//viewer" the pieces are "v1" and "viewer". The bound start <=
  // size lets the last segment end at the path's end.
  while (start <= path.size() && pieces.size() < 2) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // Matching is case-sensitive, so "V1" counts as "api". The resource is looked up whatever the
  // version, so "/v2/pulls" gives "/api/pulls".
  const std::string_view version = !pieces.empty() && pieces[0] == "v1" ? "v1" : "api";
  std::string_view resource = "other";
  if (pieces.size() > 1) {
    // Only an exact match from this list is kept; anything else, "Pulls" included, stays "other".
    for (std::string_view known : {"ai", "ci", "bots", "pulls", "usage", "viewer", "issues", "stacks", "actions",
                                   "profiles", "ssh-keys", "automations", "repositories", "organizations"}) {
      if (pieces[1] == known) resource = known;
    }
  }
  std::string endpoint = "/";
  endpoint.append(version).append("/").append(resource);
  return endpoint;
}

void api_query(std::string_view method, std::string_view path, std::chrono::nanoseconds elapsed,
               std::string_view status, std::string_view error_type,
               const std::optional<std::string>& error_message) {
  std::string method_word(method);
  // Methods are sent in upper case, so "get" and "GET" are reported alike.
  for (char& c : method_word) c = common::ascii_upper(c);
  std::vector<Property> properties{Property{"method", method_word}, Property{"endpoint", anonymize_endpoint(path)},
                                   Property{"status", status}, Property{"error_type", error_type},
                                   Property{"duration_ms", duration_ms(elapsed)}};
  // The endpoint is anonymized, but error_message is passed on exactly as given.
  if (error_message) properties.emplace_back("error_message", *error_message);
  capture_dynamic("ombrel_api_query", std::move(properties));
}

}  // namespace ombrel_cli::telemetry
