// The body a local stand-in for the AI provider answers with: one message
// whose only part is `text`, in the responses protocol omb speaks by default.
//
//   server.answer("POST", "/v1/responses", HttpResponse::json(answer_of("hi").dump()));
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel_cli::testing {

inline nlohmann::json answer_of(std::string_view text) {
  using nlohmann::json;
  return json{{"output", json::array({{{"type", "message"},
                                       {"content", json::array({{{"type", "output_text"}, {"text", text}}})}}})}};
}

}  // namespace ombrel_cli::testing
