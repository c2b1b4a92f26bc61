// The chat-completion client of the AI commands: one request to one
// provider's endpoint, over the platform client's HTTP client (TLS always
// verified, no redirects, no time limit of its own beyond libcurl's connect
// default).
//
// The key: the configured one, else the endpoint's key variable as the
// environment holds it when the request is sent; without either no key is
// sent (and the provider answers as it does). A provider without a key
// variable (ollama) never gets one. omb's environment is never changed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/chat_wire.h"
#include "provider/providers.h"

namespace ombrel_cli {

class ChatClient {
 public:
  ChatClient(ChatEndpoint endpoint, std::optional<std::string> api_key)
      : endpoint_(std::move(endpoint)), api_key_(std::move(api_key)) {}

  // Sends one request and returns the answer's content parts. The texts
  // are given up to the request body, which escapes them while it is sent,
  // so a large prompt is never held twice. Errors (the
  // text shown after "AI request failed: "): the transport's description,
  // http_error_text for a status outside 2xx, or the answer reader's error.
  std::expected<std::vector<ChatPart>, std::string> chat(std::string_view model, std::string system_text,
                                                         std::string user_text) const;

  const ChatEndpoint& endpoint() const { return endpoint_; }

 private:
  // The key to send now, if any.
  std::optional<std::string> key() const;

  ChatEndpoint endpoint_;
  std::optional<std::string> api_key_;
};

}  // namespace ombrel_cli
