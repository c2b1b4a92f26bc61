/*
 * Builds the request path and the JSON body for each of the four chat protocols and reads their
 * answers into content parts. Bodies are written piece by piece into a JsonStream with the texts
 * moved in, and the keys of each object appear in byte order. Answers are walked with member and
 * element, which pass null along, so a missing level gives fewer parts rather than an error.
 * http_error_text picks the message out of an error body.
 */
#include "provider/chat_wire.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/answer_excerpt.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "common/white_space.h"
#include "http/encode.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// The member `key` of `value` when `value` is an object holding it.
const json* member(const json* value, const char* key) {
  // Null in gives null out, so lookups chain as member(member(element(...))) with no checks in
  // between.
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// An index at or past the end gives null, as does a value that is not an array.
const json* element(const json* value, size_t index) {
  if (value == nullptr || !value->is_array() || value->size() <= index) return nullptr;
  return &(*value)[index];
}

bool has_type(const json& item, std::string_view type) {
  const json* t = member(&item, "type");
  return t != nullptr && t->is_string() && t->get_ref<const std::string&>() == type;
}

// A part of `item`'s string member "text" when `text_part`, else a non-text part.
ChatPart part_of(const json& item, bool text_part) {
  // A part that is not text is still returned, as an empty ChatPart, so the answer keeps one part
  // per item. A text item whose "text" is not a string also becomes such a part.
  const json* text = member(&item, "text");
  if (!text_part || text == nullptr || !text->is_string()) return ChatPart{};
  return ChatPart{true, text->get<std::string>()};
}

// Adds one part per array element, and only elements whose "type" equals `text_type` become text
// parts; a missing or non-array `items` adds nothing.
void typed_parts(const json* items, std::string_view text_type, std::vector<ChatPart>& parts) {
  if (items == nullptr || !items->is_array()) return;
  for (const json& item : *items) parts.push_back(part_of(item, has_type(item, text_type)));
}

// Writes {"content":…,"role":…}, with the content key first to keep the byte order of keys.
void append_message(JsonStream& out, std::string role, std::string content) {
  out.raw(R"({"content":)");
  out.string(std::move(content));
  out.raw(R"(,"role":)");
  out.string(std::move(role));
  out.raw("}");
}

}  // namespace

// Only ChatCompletions uses the endpoint's base_path. GenerateContent puts the model into the
// path, encoded as a single segment.
std::string chat_request_path(const ChatEndpoint& endpoint, std::string_view model) {
  switch (endpoint.protocol) {
    case ChatProtocol::ChatCompletions: return endpoint.base_path + "chat/completions";
    case ChatProtocol::Responses: return "/v1/responses";
    case ChatProtocol::Messages: return "/v1/messages";
    case ChatProtocol::GenerateContent:
      return "/v1beta/models/" + http::encode_segment(model) + ":generateContent";
  }
  // Reached only for a protocol value outside the four cases; the path is then empty.
  return {};
}

JsonStream chat_request_body(ChatProtocol protocol, std::string model, std::string system_text,
                             std::string user_text) {
  JsonStream out;
  switch (protocol) {
    case ChatProtocol::ChatCompletions:
    case ChatProtocol::Responses:
      // Both protocols send a system and a user message, and only the name of the array differs.
      out.raw(protocol == ChatProtocol::Responses ? R"({"input":[)" : R"({"messages":[)");
      append_message(out, "system", std::move(system_text));
      out.raw(",");
      append_message(out, "user", std::move(user_text));
      out.raw(R"(],"model":)");
      out.string(std::move(model));
      out.raw("}");
      break;
    case ChatProtocol::Messages:
      // Messages carries the system text in the top-level "system" member instead of as a message,
      // and asks for at most 8192 tokens.
      out.raw(R"({"max_tokens":8192,"messages":[)");
      append_message(out, "user", std::move(user_text));
      out.raw(R"(],"model":)");
      out.string(std::move(model));
      out.raw(R"(,"system":)");
      out.string(std::move(system_text));
      out.raw("}");
      break;
    case ChatProtocol::GenerateContent:
      // The model is not in this body, because GenerateContent names it in the path.
      out.raw(R"({"contents":[{"parts":[{"text":)");
      out.string(std::move(user_text));
      out.raw(R"(}],"role":"user"}],"systemInstruction":{"parts":[{"text":)");
      out.string(std::move(system_text));
      out.raw("}]}}");
      break;
  }
  return out;
}

std::expected<std::vector<ChatPart>, std::string> decode_chat_answer(ChatProtocol protocol, std::string_view body) {
  // Only unreadable JSON or a root that is not an object is an error; an object of any other shape
  // gives an empty list of parts.
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected("failed to read the answer: " + parsed.error().message());
  if (!parsed->is_object()) return std::unexpected(std::string("failed to read the answer: not a JSON object"));
  const json* root = &*parsed;
  std::vector<ChatPart> parts;
  switch (protocol) {
    case ChatProtocol::ChatCompletions: {
      // A string content gives one text part and an array gives one part per item. A missing
      // content, or one of another type, gives none.
      const json* content = member(member(element(member(root, "choices"), 0), "message"), "content");
      if (content != nullptr && content->is_string()) {
        parts.push_back(ChatPart{true, content->get<std::string>()});
      } else {
        typed_parts(content, "text", parts);
      }
      break;
    }
    case ChatProtocol::Responses: {
      // Every output item adds the parts of its content array, and only items typed output_text
      // count as text.
      const json* output = member(root, "output");
      if (output != nullptr && output->is_array()) {
        for (const json& item : *output) typed_parts(member(&item, "content"), "output_text", parts);
      }
      break;
    }
    case ChatProtocol::Messages: typed_parts(member(root, "content"), "text", parts); break;
    case ChatProtocol::GenerateContent: {
      // Only the first candidate is read. A part whose "thought" is the boolean true is not text;
      // a thought of any other type leaves the part as text.
      const json* items = member(member(element(member(root, "candidates"), 0), "content"), "parts");
      if (items != nullptr && items->is_array()) {
        for (const json& item : *items) {
          const json* thought = member(&item, "thought");
          parts.push_back(part_of(item, !(thought != nullptr && thought->is_boolean() && thought->get<bool>())));
        }
      }
      break;
    }
  }
  return parts;
}

// The message is taken in this order: a string "error", then a string "error.message", then the
// whole trimmed body. For example, status 401 with {"error":{"message":"bad key"}} gives "HTTP
// 401: " followed by the excerpt of "bad key".
std::string http_error_text(long status, std::string_view body) {
  if (auto parsed = parse_json(body)) {
    const json* error = member(&*parsed, "error");
    if (error != nullptr && error->is_string()) {
      return fmt::format("HTTP {}: {}", status, answer_excerpt(error->get_ref<const std::string&>()));
    }
    // member tolerates a null or non-object error, so both of those fall through to the trimmed
    // body.
    const json* message = member(error, "message");
    if (message != nullptr && message->is_string()) {
      return fmt::format("HTTP {}: {}", status, answer_excerpt(message->get_ref<const std::string&>()));
    }
  }
  return fmt::format("HTTP {}: {}", status, answer_excerpt(common::trim(body)));
}

}  // namespace ombrel_cli
