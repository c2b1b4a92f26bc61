// The error of one call of the AI provider client.
#pragma once

#include <optional>
#include <string>

#include "error.h"

namespace ombrel_cli {

class ProviderError {
 public:
  enum class Kind { AiClientError, RequestError, NoCompletionChoice, AIPromptError };

  // A failure of the chat-completion client; `text` is its own message.
  static ProviderError ai_client(std::string text) { return {Kind::AiClientError, std::move(text)}; }
  // A failure of the HTTP client; `text` is its own message.
  static ProviderError request(std::string text) { return {Kind::RequestError, std::move(text)}; }
  static ProviderError no_completion_choice() { return {Kind::NoCompletionChoice, {}}; }
  // A failure of the prompt builder; `text` is shown as it is.
  static ProviderError ai_prompt(std::string text) { return {Kind::AIPromptError, std::move(text)}; }

  Kind kind() const { return kind_; }
  // "AI request failed: {}", "API request failed: {}",
  // "No completion content in response", or the prompt error's own text.
  std::string message() const;
  // The wrapped client error's text for the two client kinds, else none.
  std::optional<std::string> source() const;
  // The word telemetry records for it: "api", "http", "empty_response" or
  // "response_parsing".
  const char* telemetry_word() const;

 private:
  ProviderError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

// The client's error of kind ProviderError that carries `e`.
OmbrelCliError cli_error(const ProviderError& e);

}  // namespace ombrel_cli
