#include "base/json_reader.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parser.h"

namespace ombrel_cli {

namespace {

using nlohmann::json;
using json_grammar::StringToken;

// The text of a string token as its own allocation of the size it needs.
std::string string_text(const StringToken& token) {
  if (!token.escaped) return std::string(token.raw);
  std::string text;
  text.resize_and_overwrite(token.raw.size(), [&](char* out, size_t) {
    return static_cast<size_t>(decode_json_string(token.raw, out) - out);
  });
  return text;
}

// Builds the whole value.
struct ValueSink {
  using Value = json;

  void null(json* v) { *v = nullptr; }
  void boolean(json* v, bool b) { *v = b; }
  void unsigned_number(json* v, uint64_t u) { *v = u; }
  void signed_number(json* v, int64_t i) { *v = i; }
  void float_number(json* v, double d) { *v = d; }
  void string(json* v, const StringToken& token) { *v = string_text(token); }
  json* array(json* v, size_t) {
    *v = json::array();
    return v;
  }
  json* element(json* array) { return &array->get_ref<json::array_t&>().emplace_back(); }
  json* object(json* v, size_t) {
    *v = json::object();
    return v;
  }
  // A repeated key keeps its last value.
  json* member(json* object, const StringToken& key) {
    return &object->get_ref<json::object_t&>()[string_text(key)];
  }
  void span(json*, size_t, size_t) {}
};

// Keeps where values lie, and the members of objects down to `levels`.
struct OutlineSink {
  using Value = JsonOutline;
  size_t levels;

  void null(JsonOutline* v) { set(v, JsonKind::Null); }
  void boolean(JsonOutline* v, bool b) {
    if (set(v, JsonKind::Boolean)) v->truth = b;
  }
  void unsigned_number(JsonOutline* v, uint64_t) { set(v, JsonKind::Number); }
  void signed_number(JsonOutline* v, int64_t) { set(v, JsonKind::Number); }
  void float_number(JsonOutline* v, double) { set(v, JsonKind::Number); }
  void string(JsonOutline* v, const StringToken& token) {
    if (set(v, JsonKind::String)) v->escaped = token.escaped;
  }
  JsonOutline* array(JsonOutline* v, size_t) {
    set(v, JsonKind::Array);
    return nullptr;
  }
  JsonOutline* element(JsonOutline*) { return nullptr; }
  JsonOutline* object(JsonOutline* v, size_t depth) {
    if (!set(v, JsonKind::Object) || depth > levels) return nullptr;
    return v;
  }
  JsonOutline* member(JsonOutline* object, const StringToken& key) {
    if (object == nullptr) return nullptr;
    return &object->members.emplace_back(JsonOutlineMember{string_text(key), {}}).value;
  }
  void span(JsonOutline* v, size_t begin, size_t end) {
    if (v == nullptr) return;
    v->begin = begin;
    v->end = end;
  }

  static bool set(JsonOutline* v, JsonKind kind) {
    if (v == nullptr) return false;
    v->kind = kind;
    return true;
  }
};

}  // namespace

std::string JsonError::message() const {
  if (line && column) return fmt::format("{} at line {} column {}", description, *line, *column);
  return description;
}

JsonError JsonError::at(std::string_view text, size_t offset, std::string description) {
  // The offending byte counts as read; at the end of the text nothing more
  // was read, so the last byte of the text is the position.
  const size_t read = offset < text.size() ? offset + 1 : text.size();
  const std::string_view before = text.substr(0, offset < text.size() ? offset : read);
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(description), line, read - line_start};
}

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text) {
  ValueSink sink;
  json value;
  if (auto error = json_grammar::Parser<ValueSink>(text, sink).parse_document(&value)) {
    return std::unexpected(std::move(*error));
  }
  return value;
}

std::expected<JsonOutline, JsonError> read_json_outline(std::string_view text, size_t levels) {
  OutlineSink sink{levels};
  JsonOutline outline;
  if (auto error = json_grammar::Parser<OutlineSink>(text, sink).parse_document(&outline)) {
    return std::unexpected(std::move(*error));
  }
  return outline;
}

std::vector<const JsonOutlineMember*> json_outline_members(const JsonOutline& object) {
  std::vector<const JsonOutlineMember*> members;
  members.reserve(object.members.size());
  for (const JsonOutlineMember& member : object.members) members.push_back(&member);
  // Stable: of a repeated key the last one comes last, and stays.
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonOutlineMember* a, const JsonOutlineMember* b) { return a->key < b->key; });
  std::vector<const JsonOutlineMember*> kept;
  kept.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
    kept.push_back(members[i]);
  }
  return kept;
}

const JsonOutline* json_outline_member(const JsonOutline& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace ombrel_cli
