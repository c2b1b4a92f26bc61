/*
 * Holds two tables in AskProviderType order, one of names, fallback models and key variables and
 * one of protocols, origins and base paths, and joins a provider's row from each into a
 * ChatEndpoint. An environment variable can replace the origin per provider, leaving the protocol,
 * base path and key variable as the tables give them.
 */
#include "provider/providers.h"

#include <cstdlib>

#include "common/ascii_case.h"

namespace ombrel_cli {
namespace {

// Each base_path starts and ends with "/", as ChatEndpoint requires; the protocols with fixed
// paths use "/".
struct Route {
  ChatProtocol protocol;
  std::string_view origin;
  std::string_view base_path;
};

// Indexed by AskProviderType, like PROVIDERS.
constexpr std::array<Route, 11> kRoutes = {{
    {ChatProtocol::Responses, "https://api.openai.com", "/"},
    {ChatProtocol::ChatCompletions, "https://api.groq.com", "/openai/v1/"},
    {ChatProtocol::Messages, "https://api.anthropic.com", "/"},
    {ChatProtocol::ChatCompletions, "http://localhost:11434", "/v1/"},
    {ChatProtocol::ChatCompletions, "https://opencode.ai", "/zen/v1/"},
    {ChatProtocol::ChatCompletions, "https://openrouter.ai", "/api/v1/"},
    {ChatProtocol::ChatCompletions, "https://api.deepseek.com", "/v1/"},
    {ChatProtocol::GenerateContent, "https://generativelanguage.googleapis.com", "/"},
    {ChatProtocol::ChatCompletions, "https://api.x.ai", "/v1/"},
    {ChatProtocol::ChatCompletions, "https://api.z.ai", "/api/paas/v4/"},
    {ChatProtocol::ChatCompletions, "https://ai-gateway.vercel.sh", "/v1/"},
}};

}  // namespace

// Row order must match the enum, because provider_info indexes this array by the enum's value.
const std::array<ProviderInfo, 11> PROVIDERS = {{
    {"openai", "OpenAI", "gpt-5.3-codex-spark", "OPENAI_API_KEY", AskProviderType::Openai},
    {"groq", "Groq", "qwen/qwen3.6-27b", "GROQ_API_KEY", AskProviderType::Groq},
    {"anthropic", "Anthropic", "claude-sonnet-5", "ANTHROPIC_API_KEY", AskProviderType::Anthropic},
    {"ollama", "Ollama (local)", "llama3.2", "", AskProviderType::Ollama},
    {"opencode-zen", "OpenCode Zen", "claude-sonnet-5", "OPENCODE_API_KEY", AskProviderType::OpencodeZen},
    {"openrouter", "OpenRouter", "anthropic/claude-sonnet-5", "OPENROUTER_API_KEY", AskProviderType::Openrouter},
    {"deepseek", "DeepSeek", "deepseek-chat", "DEEPSEEK_API_KEY", AskProviderType::Deepseek},
    {"gemini", "Google Gemini", "gemini-2.5-flash", "GEMINI_API_KEY", AskProviderType::Gemini},
    {"xai", "xAI", "grok-3", "XAI_API_KEY", AskProviderType::Xai},
    {"zai", "Z.ai", "glm-5.2", "ZAI_API_KEY", AskProviderType::Zai},
    {"vercel", "Vercel AI Gateway", "anthropic/claude-sonnet-4.5", "VERCEL_API_KEY", AskProviderType::Vercel},
}};

// Indexes by the enum's value, so `provider` must be one of the eleven enumerators.
const ProviderInfo& provider_info(AskProviderType provider) { return PROVIDERS[static_cast<size_t>(provider)]; }

ChatEndpoint chat_endpoint(AskProviderType provider) {
  const ProviderInfo& info = provider_info(provider);
  const Route& route = kRoutes[static_cast<size_t>(provider)];
  ChatEndpoint endpoint{route.protocol, std::string(route.origin), std::string(route.base_path),
                        std::string(info.api_key_env)};
  std::string variable = "OMBREL_AI_";
  // The id becomes the variable's name: "opencode-zen" gives OMBREL_AI_OPENCODE_ZEN_ORIGIN.
  for (const char c : info.id) variable += c == '-' ? '_' : common::ascii_upper(c);
  variable += "_ORIGIN";
  if (const char* origin = std::getenv(variable.c_str()); origin != nullptr && *origin != '\0') {
    endpoint.origin = origin;
    while (endpoint.origin.ends_with('/')) endpoint.origin.pop_back();
  }
  return endpoint;
}

}  // namespace ombrel_cli
