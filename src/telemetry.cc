#include "telemetry.h"

#include "config/cli/value_types.h"

namespace ombrel_cli::telemetry {

void initialize() {}
void missing_subcommand(const std::string&) {}
void command_completed(const std::string&, std::chrono::nanoseconds, const OmbrelCliError*) {}
void shutdown() {}
void api_query(std::string_view, std::string_view, std::chrono::nanoseconds, std::string_view,
               std::string_view, const std::optional<std::string>&) {}
void observe_ombrel_response(std::string_view, std::string_view) {}

RuntimeLlmSlot RUNTIME_LLM;

void RuntimeLlmSlot::set(RuntimeLlmMetadata value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

std::optional<RuntimeLlmMetadata> RuntimeLlmSlot::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

const char* normalize_llm_provider(std::string_view id) {
  auto same = [&](std::string_view name) {
    if (name.size() != id.size()) return false;
    for (size_t i = 0; i < id.size(); ++i) {
      char c = id[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  for (const AskProviderType provider : kAskProviderTypes) {
    // The names are constants of the program, so their bytes live on.
    if (same(canonical_name(provider))) return canonical_name(provider).data();
  }
  if (same("claude")) return "anthropic";
  if (same("glm")) return "zai";
  return "other";
}

void llm_invocation(std::chrono::nanoseconds, const ProviderError*) {}
void llm_exception(std::string_view, std::string_view) {}

}  // namespace ombrel_cli::telemetry
