/*
 * Turns the resolved settings into a model name, a shared chat client and a display name, then
 * serves each complete() as one chat call whose first text part is the answer. The constructor
 * also records provider and model for telemetry. complete() reads the client and model it stored.
 * explain() only builds a prompt and hands it to complete().
 */
#include "provider/provider.h"

#include <chrono>

#include <fmt/format.h>

#include "provider/providers.h"
#include "telemetry.h"

namespace ombrel_cli {

OmbrelCliProvider::OmbrelCliProvider(const OmbrelCliConfig& config) {
  const ProviderInfo& info = provider_info(config.provider);
  // An empty configured model is kept as it is; only an absent one takes the provider's fallback.
  model_ = config.model ? *config.model : std::string(info.fallback_model);
  telemetry::RUNTIME_LLM.set(telemetry::RuntimeLlmMetadata{model_, telemetry::normalize_llm_provider(info.id)});
  client_ = std::make_shared<const ChatClient>(chat_endpoint(config.provider), config.api_key);
  display_name_ = info.display_name;
}

std::expected<std::string, ProviderError> OmbrelCliProvider::complete(AIPrompt prompt) const {
  const auto start = std::chrono::steady_clock::now();
  auto parts = client_->chat(model_, std::move(prompt.system_prompt), std::move(prompt.user_prompt));
  if (!parts) return std::unexpected(ProviderError::ai_client(std::move(parts.error())));

  // Starts as NoCompletionChoice, so an answer with no parts, or with no text part, leaves the
  // loop as that error.
  std::expected<std::string, ProviderError> result = std::unexpected(ProviderError::no_completion_choice());
  for (ChatPart& part : *parts) {
    if (part.is_text) {
      result = std::move(part.text);
      break;
    }
  }
  // Clamped at zero so a negative span never reaches telemetry.
  const auto elapsed = std::max(std::chrono::steady_clock::now() - start, std::chrono::steady_clock::duration::zero());
  if (result) {
    telemetry::llm_invocation(elapsed);
  } else {
    telemetry::llm_invocation(elapsed, result.error().telemetry_word(), result.error().message());
  }
  return result;
}

std::expected<std::string, ProviderError> OmbrelCliProvider::explain(ExplainCommand command) const {
  return complete(build_explain_prompt(std::move(command)));
}

std::string OmbrelCliProvider::to_string() const { return fmt::format("{} ({})", display_name_, model_); }

CliResult<OmbrelCliProvider> build_omb_command(const OmbrelCliConfig& config) { return OmbrelCliProvider(config); }

}  // namespace ombrel_cli
