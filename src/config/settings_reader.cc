/*
 * Implements SettingsText's typed readers, the environment helpers and the steps that
 * read_settings_text and read_settings_file combine. Each reader re-parses just its value's span
 * with parse_json, checks the JSON kind and returns a JsonError placed at the span's last byte.
 * These span readers rely on check_settings_json having accepted the whole text first.
 * settings_error and read_settings_bytes turn JsonError and read failures into OmbrelCliError.
 */
#include "config/settings_reader.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "base/file_read.h"

namespace ombrel_cli {

using nlohmann::json;

// Skips leading whitespace so the span starts at the top-level value.
JsonSpan SettingsText::root() const { return json_value_span(text_, json_skip_space(text_, 0)); }

// Points at the value's last byte; for "x" at columns 14 to 16 the error is at column 16. The span
// must be non-empty.
JsonError SettingsText::error_at(JsonSpan span, std::string description) const {
  return JsonError::at(text_, span.end - 1, std::move(description));
}

// A span that does not parse yields a null json.
json SettingsText::value_of(JsonSpan span) const {
  auto value = parse_json(text_.substr(span.begin, span.end - span.begin));
  return value ? std::move(*value) : json();
}

JsonError SettingsText::type_error(JsonSpan span, std::string_view wanted) const {
  return error_at(span, fmt::format("invalid type: {}, expected {}", json_value_description(value_of(span)), wanted));
}

// Null means not set; any other kind, such as 3, gives "invalid type: integer `3`, expected a
// string".
SettingsRead<std::optional<std::string>> SettingsText::optional_text(JsonSpan span) const {
  json value = value_of(span);
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return std::move(value.get_ref<std::string&>());
  return std::unexpected(type_error(span, "a string"));
}

SettingsRead<std::optional<bool>> SettingsText::optional_bool(JsonSpan span) const {
  const json value = value_of(span);
  if (value.is_null()) return std::nullopt;
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(type_error(span, "a boolean"));
}

// The first exact byte match gives the index. For words a and b, the string "c" gives "unknown
// variant `c`, expected one of `a`, `b`".
SettingsRead<std::optional<size_t>> SettingsText::word_index(JsonSpan span,
                                                             const std::vector<std::string_view>& words) const {
  const json value = value_of(span);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(type_error(span, "a string"));
  const std::string& word = value.get_ref<const std::string&>();
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  std::string expected;
  for (const std::string_view w : words) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("`{}`", w);
  }
  return std::unexpected(error_at(span, fmt::format("unknown variant `{}`, expected one of {}", word, expected)));
}

// An unset variable, or one that check_utf8 flags, gives none; an empty value is kept.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || check_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The match is exact, so "TRUE" or an unset variable gives none.
std::optional<bool> env_switch(const char* name) {
  const auto text = env_text(name);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Any read_regular_file failure, such as the oversize error the tests expect, becomes an IoError.
CliResult<std::string> read_settings_bytes(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(OmbrelCliError::io(std::move(bytes.error())));
  return std::move(*bytes);
}

// Syntax errors keep the JSON reader's own message, which already ends with its line and column.
CliResult<void> check_settings_json(std::string_view text) {
  if (auto document = parse_json(text); !document) return std::unexpected(settings_error(document.error()));
  return {};
}

// The resulting message is prefixed "Invalid configuration: ", as the tests expect.
OmbrelCliError settings_error(const JsonError& error) { return OmbrelCliError::invalid_configuration(error.message()); }

}  // namespace ombrel_cli
