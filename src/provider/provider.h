// OmbrelCliProvider: the one way `explain`, `draft` and `ask` talk to an AI
// model. Built once per command from the resolved AI settings; each
// complete() is one chat request (a system and a user message, no options)
// whose first text part is the answer.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "ai_prompt.h"
#include "config/configuration.h"
#include "error.h"
#include "provider/chat_client.h"
#include "provider/provider_error.h"

namespace ombrel_cli {

class OmbrelCliProvider {
 public:
  // The settings' provider, its model (an empty text is a model; absent is
  // the provider's fallback_model) and its key. Records the provider and
  // model in telemetry::RUNTIME_LLM (the only writer). Requests go to the
  // configured provider's endpoint whatever the model's name; the key is
  // held by the client, never put into the environment.
  explicit OmbrelCliProvider(const OmbrelCliConfig& config);

  // One completion. The first text part of the answer, as the model wrote
  // it (an empty text counts). Errors: AiClientError ("AI request failed:
  // {}") when the request fails, NoCompletionChoice when no part is text.
  // A request that got an answer is recorded with telemetry::llm_invocation;
  // a failed one is not.
  std::expected<std::string, ProviderError> complete(AIPrompt prompt) const;

  // complete() of the explain prompt of the command's entity and question;
  // the command is given up so that its diff is gone before the request.
  std::expected<std::string, ProviderError> explain(ExplainCommand command) const;

  const std::string& model() const { return model_; }
  const std::string& display_name() const { return display_name_; }
  // "{display name} ({model})": "OpenAI (gpt-5.3-codex-spark)".
  std::string to_string() const;

 private:
  std::string model_;
  std::shared_ptr<const ChatClient> client_;
  std::string display_name_;
};

// The provider of the resolved settings. Always succeeds; the error is
// part of the signature only.
CliResult<OmbrelCliProvider> build_omb_command(const OmbrelCliConfig& config);

}  // namespace ombrel_cli
