#include "base/json_spans.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace ombrel_cli {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `pos` is at an opening quote; returns one past the closing quote. The
// first bytes are looked at one by one, as most strings are short; past
// them quotes are found with memchr, which passes over a long string many
// bytes at a time: a quote closes the string unless an odd run of
// backslashes escapes it (each backslash is counted once, for the quote
// that follows it).
size_t skip_string(std::string_view text, size_t pos) {
  constexpr size_t kShortString = 32;
  const char* const data = text.data();
  const size_t short_end = std::min(text.size(), pos + 1 + kShortString);
  for (++pos; pos < short_end; ++pos) {
    if (data[pos] == '\\') {
      ++pos;
    } else if (data[pos] == '"') {
      return pos + 1;
    }
  }
  // Past the first bytes (and any byte escaped there).
  while (pos < text.size()) {
    const void* found = std::memchr(data + pos, '"', text.size() - pos);
    if (found == nullptr) break;
    const auto quote = static_cast<size_t>(static_cast<const char*>(found) - data);
    size_t backslashes = 0;
    while (quote - backslashes > pos && data[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    pos = quote + 1;
  }
  return text.size();
}

// Moves from the end of a container's element (or its opening bracket)
// past a "," to the next element; the position of the closing bracket when
// there is none.
size_t next_element(std::string_view text, size_t pos) {
  pos = json_skip_space(text, pos);
  if (pos < text.size() && text[pos] == ',') pos = json_skip_space(text, pos + 1);
  return pos;
}

}  // namespace

size_t json_skip_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  return pos;
}

JsonSpan json_value_span(std::string_view text, size_t begin) {
  size_t pos = begin;
  if (pos >= text.size()) return {begin, pos};
  if (text[pos] == '"') return {begin, skip_string(text, pos)};
  if (text[pos] == '{' || text[pos] == '[') {
    size_t depth = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '"') {
        pos = skip_string(text, pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return {begin, pos + 1};
      ++pos;
    }
    return {begin, pos};
  }
  while (pos < text.size() && !is_json_space(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
         text[pos] != ']') {
    ++pos;
  }
  return {begin, pos};
}

std::vector<JsonMemberSpan> json_object_members(std::string_view text, size_t open) {
  std::vector<JsonMemberSpan> members;
  size_t pos = json_skip_space(text, open + 1);
  while (pos < text.size() && text[pos] == '"') {
    JsonMemberSpan member;
    const size_t key_begin = pos;
    member.key_end = skip_string(text, pos);
    auto key = parse_json(text.substr(key_begin, member.key_end - key_begin));
    if (key && key->is_string()) member.key = key->get<std::string>();
    pos = json_skip_space(text, member.key_end);
    pos = json_skip_space(text, pos + 1);  // past the colon
    member.value = json_value_span(text, pos);
    pos = next_element(text, member.value.end);
    members.push_back(std::move(member));
  }
  return members;
}

std::vector<JsonSpan> json_array_elements(std::string_view text, size_t open) {
  std::vector<JsonSpan> elements;
  size_t pos = json_skip_space(text, open + 1);
  while (pos < text.size() && text[pos] != ']') {
    elements.push_back(json_value_span(text, pos));
    pos = next_element(text, elements.back().end);
  }
  return elements;
}

std::string json_value_description(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", json_compact(value));
    case json::value_t::number_float: return fmt::format("floating point `{}`", json_compact(value));
    case json::value_t::string: return fmt::format("string {}", json_compact(value));
    case json::value_t::array: return "array";
    default: return "object";
  }
}

}  // namespace ombrel_cli
