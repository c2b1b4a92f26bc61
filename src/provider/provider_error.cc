#include "provider/provider_error.h"

namespace ombrel_cli {

std::string ProviderError::message() const {
  switch (kind_) {
    case Kind::AiClientError: return "AI request failed: " + text_;
    case Kind::RequestError: return "API request failed: " + text_;
    case Kind::NoCompletionChoice: return "No completion content in response";
    case Kind::AIPromptError: return text_;
  }
  return text_;
}

std::optional<std::string> ProviderError::source() const {
  if (kind_ == Kind::AiClientError || kind_ == Kind::RequestError) return text_;
  return std::nullopt;
}

}  // namespace ombrel_cli
