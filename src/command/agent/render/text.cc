/*
 * Implements the transcript's text and JSON helpers. They wrap text in SGR styles and strip CSI
 * sequences back out, format counts with thousands separators, add without overflowing, and read
 * event members leniently. The JSON readers share one rule: a missing member, a wrong type or a
 * bad path yields null, nullopt, 0 or a fallback, never an exception.
 */
#include "command/agent/render/text.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli::agent {

using nlohmann::json;

std::string paint(std::string_view style, std::string_view text) {
  std::string out;
  // The extra 7 bytes are the fixed parts: "\x1b[" is 2, "m" is 1, and "\x1b[0m" is 4.
  out.reserve(text.size() + style.size() + 7);
  out += "\x1b[";
  out += style;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      // Setting i to j lets the loop's ++i skip past the final byte. For an unfinished sequence j
      // is the size, so the loop ends and the rest of the text is dropped.
      i = j;  // the final byte (or the end) is dropped with the rest
      continue;
    }
    out += text[i];
  }
  if (check_utf8(out)) return to_utf8_lossy(out);
  return out;
}

std::string format_with_separators(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits left. For 1234567 (7
    // digits), that happens at i=1 (6 left) and i=4 (3 left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Testing b against max − a avoids computing a + b when it would wrap.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const json* json_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* json_at(const json& value, std::string_view pointer) {
  const json* at = &value;
  // An empty pointer returns the value itself. Segments are used as they are, with no "~" escapes
  // decoded.
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const size_t end = pointer.find('/');
    const std::string_view segment = pointer.substr(0, end);
    // The rest of the pointer keeps its leading '/', so the next pass checks it.
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (at->is_object()) {
      at = json_member(*at, segment);
    } else if (at->is_array()) {
      // Array indexes must be plain decimal: not empty, no leading zero except "0" itself, and at
      // most 18 digits, which keeps the accumulated index below 10^18.
      if (segment.empty() || segment.size() > 18 || (segment.size() > 1 && segment[0] == '0')) return nullptr;
      size_t index = 0;
      for (char c : segment) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<size_t>(c - '0');
      }
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<std::string> json_string(const json& value, std::string_view pointer) {
  const json* at = json_at(value, pointer);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::optional<std::string> string_member(const json& value, std::string_view key) {
  const json* at = json_member(value, key);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::string string_member_or(const json& value, std::string_view key, std::string_view fallback) {
  const json* at = json_member(value, key);
  if (at == nullptr || !at->is_string()) return std::string(fallback);
  return at->get<std::string>();
}

std::uint64_t non_negative(const json* value) {
  if (value == nullptr) return 0;
  // Floating-point numbers are neither unsigned nor integer in nlohmann::json, so 1.5 falls
  // through to 0.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  return 0;
}

std::uint64_t input_output_token_usage(const json& usage, std::string_view first, std::string_view second) {
  if (!usage.is_object()) return 0;
  return saturating_add(non_negative(json_member(usage, first)), non_negative(json_member(usage, second)));
}

std::string human_value(const json* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  try {
    // dump can throw on strings that are not valid UTF-8; that case gives "".
    return value->dump(2);
  } catch (const json::exception&) {
    return {};
  }
}

std::string lossy_text(std::string_view bytes) {
  if (check_utf8(bytes)) return to_utf8_lossy(bytes);
  return std::string(bytes);
}

bool has_visible(std::string_view text) { return !common::trim(text).empty(); }

}  // namespace ombrel_cli::agent
