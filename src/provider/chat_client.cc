/*
 * Sends one chat request to the configured endpoint and turns the reply into content parts. chat
 * builds the URL from the endpoint's origin and chat_request_path, adds the key header for the
 * protocol, streams the body made by chat_request_body, and passes a 2xx body to
 * decode_chat_answer. Any other status becomes an error through http_error_text. key prefers the
 * configured key to the environment.
 */
#include "provider/chat_client.h"

#include <chrono>
#include <cstdlib>

#include "base/free_memory.h"
#include "http/http_client.h"

namespace ombrel_cli {

// Without a key variable no key is ever sent, even a configured one. Otherwise the configured key
// wins, and the environment is read afresh at each call.
std::optional<std::string> ChatClient::key() const {
  if (endpoint_.api_key_env.empty()) return std::nullopt;
  if (api_key_) return api_key_;
  if (const char* value = std::getenv(endpoint_.api_key_env.c_str())) return std::string(value);
  return std::nullopt;
}

std::expected<std::vector<ChatPart>, std::string> ChatClient::chat(std::string_view model, std::string system_text,
                                                                   std::string user_text) const {
  http::HttpRequest request;
  request.method = "POST";
  request.url = endpoint_.origin + chat_request_path(endpoint_, model);
  request.headers.emplace_back("Content-Type", "application/json");
  if (const auto api_key = key()) {
    // Each protocol takes the key under its own header: a Bearer token, x-api-key or
    // x-goog-api-key.
    switch (endpoint_.protocol) {
      case ChatProtocol::ChatCompletions:
      case ChatProtocol::Responses: request.headers.emplace_back("Authorization", "Bearer " + *api_key); break;
      case ChatProtocol::Messages: request.headers.emplace_back("x-api-key", *api_key); break;
      case ChatProtocol::GenerateContent: request.headers.emplace_back("x-goog-api-key", *api_key); break;
    }
  }
  // Only the Messages protocol gets this fixed version header.
  if (endpoint_.protocol == ChatProtocol::Messages) request.headers.emplace_back("anthropic-version", "2023-06-01");
  JsonStream body =
      chat_request_body(endpoint_.protocol, std::string(model), std::move(system_text), std::move(user_text));
  // The stream reads `body` by reference, so `body` must stay alive until send returns, which
  // holds because both are locals of this call. The restart callback lets the client send the body
  // again from its start.
  http::BodyStream stream{body.size(), [&body](std::span<char> room) { return body.read(room); },
                                 [&body] { body.restart(); }};
  request.streamed_body = &stream;
  // The answer may take long; what the work before it freed goes back now.
  release_free_memory();

  // A zero total limit is none: only libcurl's connect default applies.
  auto client = http::HttpClient::create(std::chrono::milliseconds(0));
  if (!client) return std::unexpected("failed to set up the HTTP client: " + client.error());
  auto response = client->send(request);
  if (!response) return std::unexpected(std::move(response.error().description));
  // Any status outside 200 to 299 is an error whose text is taken from the answer body.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(http_error_text(response->status, response->body));
  }
  return decode_chat_answer(endpoint_.protocol, response->body);
}

}  // namespace ombrel_cli
