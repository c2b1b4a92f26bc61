/*
 * Maps each error kind to its user-facing message, its optional source text and its telemetry
 * word, and packs all three into the CLI's provider error.
 */
#include "provider/provider_error.h"

namespace ombrel_cli {

std::string ProviderError::message() const {
  switch (kind_) {
    case Kind::AiClientError: return "AI request failed: " + text_;
    case Kind::RequestError: return "API request failed: " + text_;
    case Kind::NoCompletionChoice: return "No completion content in response";
    case Kind::AIPromptError: return text_;
  }
  // Reached only by a value outside the four kinds, which then shows its bare text.
  return text_;
}

std::optional<std::string> ProviderError::source() const {
  // Only the two client kinds wrap another component's message, so only they expose it as a
  // source.
  if (kind_ == Kind::AiClientError || kind_ == Kind::RequestError) return text_;
  return std::nullopt;
}

const char* ProviderError::telemetry_word() const {
  switch (kind_) {
    case Kind::AiClientError: return "api";
    case Kind::RequestError: return "http";
    case Kind::NoCompletionChoice: return "empty_response";
    case Kind::AIPromptError: return "response_parsing";
  }
  return "";
}

OmbrelCliError cli_error(const ProviderError& e) {
  return OmbrelCliError::provider({.message = e.message(), .source = e.source(), .telemetry_word = e.telemetry_word()});
}

}  // namespace ombrel_cli
