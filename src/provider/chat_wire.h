// The encodings of one chat request and its answer in the four protocols
// of the chat client. Pure functions from values to bytes and from bytes to
// values (or an error text), so that every answer reader can be fuzzed.
//
// A request is a system text and a user text for one model, nothing else:
//   ChatCompletions  {"messages":[{"content":S,"role":"system"},{"content":U,"role":"user"}],"model":M}
//   Responses        {"input":[...the same two messages...],"model":M}
//   Messages         {"max_tokens":8192,"messages":[{"content":U,"role":"user"}],"model":M,"system":S}
//   GenerateContent  {"contents":[{"parts":[{"text":U}],"role":"user"}],"systemInstruction":{"parts":[{"text":S}]}}
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_stream.h"
#include "provider/providers.h"

namespace ombrel_cli {

// One part of an answer's content, in answer order.
struct ChatPart {
  bool is_text = false;  // a text part (its text may be empty)
  std::string text;
  friend bool operator==(const ChatPart&, const ChatPart&) = default;
};

// The path of the request: "{base}chat/completions", "/v1/responses",
// "/v1/messages", "/v1beta/models/{model, escaped}:generateContent".
std::string chat_request_path(const ChatEndpoint& endpoint, std::string_view model);

// The JSON body, which holds the texts as given and escapes them only as
// it is read (a large prompt is never held twice).
JsonStream chat_request_body(ChatProtocol protocol, std::string model, std::string system_text,
                             std::string user_text);

// The content parts of a successful answer:
//   ChatCompletions  choices[0].message.content: a string is one text part;
//                    an array gives its {"type":"text","text":...} items as
//                    text parts and others as non-text; null or absent: none
//   Responses        every output[].content[] item; type "output_text" is text
//   Messages         every content[] item; type "text" is text
//   GenerateContent  candidates[0].content.parts[]; a part with a string
//                    "text" that is not marked "thought" is text
// Members of unexpected kinds count as absent. Fails only when the body is
// not a JSON object: "failed to read the answer: {reason}".
std::expected<std::vector<ChatPart>, std::string> decode_chat_answer(ChatProtocol protocol, std::string_view body);

// The text of a failed answer: "HTTP {status}: {message}", where the message
// is the answer's "error" string, or its "error"."message" string, or else
// the body trimmed of white space (the lossy UTF-8 form of it).
std::string http_error_text(long status, std::string_view body);

}  // namespace ombrel_cli
