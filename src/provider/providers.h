// The AI providers omb can call: one row per AskProviderType, in its order,
// and where and how each one is reached.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "grammar/value_types.h"

namespace ombrel_cli {

struct ProviderInfo {
  std::string_view id;            // the command-line value, "openai"
  std::string_view display_name;  // "OpenAI"
  std::string_view fallback_model;
  std::string_view api_key_env;   // "" for a provider without a key
  AskProviderType kind;
};

// Indexed by AskProviderType.
extern const std::array<ProviderInfo, 11> PROVIDERS;

const ProviderInfo& provider_info(AskProviderType provider);

// The wire protocols of the chat client.
enum class ChatProtocol {
  ChatCompletions,  // POST {base}chat/completions, Bearer key
  Responses,        // POST /v1/responses, Bearer key
  Messages,         // POST /v1/messages, x-api-key and anthropic-version
  GenerateContent,  // POST /v1beta/models/{model}:generateContent, x-goog-api-key
};

// Where one provider is reached.
struct ChatEndpoint {
  ChatProtocol protocol = ChatProtocol::ChatCompletions;
  // Scheme, host and port, no slash at the end: "https://api.openai.com".
  std::string origin;
  // The path the protocol's own path follows, starting and ending with "/":
  // "/openai/v1/" for groq; "/" for the protocols with fixed paths.
  std::string base_path;
  // The variable read for the key when none is configured; "" for none.
  std::string api_key_env;
};

// The provider's endpoint. Its public API host, except that the variable
// OMBREL_AI_<ID>_ORIGIN (the id upper-cased, "-" as "_"), when set and not
// empty, replaces scheme, host and port (for tests and local proxies).
ChatEndpoint chat_endpoint(AskProviderType provider);

}  // namespace ombrel_cli
