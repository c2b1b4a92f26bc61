// The typed reader shared by the settings files (ai.config.json and the
// agent settings file): JSON text checked whole by the JSON reader, then
// walked member by member over the text itself, so that a repeated key is
// found (the parsed value keeps only the last one) and every error names
// the position of the value it is about (its last byte).
//
// A settings value is an object (keys named by the reader, others ignored,
// a known key twice is "duplicate field `{}`") or an array of the same
// values in the reader's order. Error descriptions:
//   "invalid type: {found}, expected {wanted}"
//   "missing field `{}`"                       (a required key is absent)
//   "invalid length {n}, expected {type} with {N} elements"
// read_settings_file turns them into InvalidConfiguration
// "{description} at line {L} column {C}".
#pragma once

#include <array>
#include <bitset>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "base/json_reader.h"
#include "base/json_spans.h"
#include "error.h"

namespace ombrel_cli {

template <class T>
using SettingsRead = std::expected<T, JsonError>;

// One settings text that parse_json accepted, with its typed readers.
class SettingsText {
 public:
  explicit SettingsText(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  // The top-level value.
  JsonSpan root() const;

  JsonError error_at(JsonSpan span, std::string description) const;
  nlohmann::json value_of(JsonSpan span) const;
  // "invalid type: {found}, expected {wanted}" at the value.
  JsonError type_error(JsonSpan span, std::string_view wanted) const;
  bool is_object(JsonSpan span) const { return text_[span.begin] == '{'; }

  // A string, or null for not set.
  SettingsRead<std::optional<std::string>> optional_text(JsonSpan span) const;
  // true or false, or null for not set.
  SettingsRead<std::optional<bool>> optional_bool(JsonSpan span) const;
  // A string naming one of `words` exactly, or null for not set. Another
  // string: "unknown variant `{}`, expected one of `a`, `b`, ...".
  template <size_t N>
  SettingsRead<std::optional<size_t>> optional_word(JsonSpan span, const std::array<std::string_view, N>& words) const {
    return word_index(span, std::vector<std::string_view>(words.begin(), words.end()));
  }

  // Walks the object or array at `span` and hands each value to
  // `read(field_index, value_span)`; the first `required` fields must be
  // present. `type` names the record in errors ("struct AgentConfig").
  template <size_t N, class ReadField>
  SettingsRead<void> fields(JsonSpan span, std::string_view type, const std::array<std::string_view, N>& names,
                            size_t required, const ReadField& read) const {
    if (text_[span.begin] == '{') {
      std::bitset<N> seen;
      for (const JsonMemberSpan& member : json_object_members(text_, span.begin)) {
        size_t field = 0;
        while (field < N && names[field] != member.key) ++field;
        if (field == N) continue;
        if (seen[field]) {
          return std::unexpected(
              JsonError::at(text_, member.key_end - 1, fmt::format("duplicate field `{}`", names[field])));
        }
        seen[field] = true;
        if (auto done = read(field, member.value); !done) return done;
      }
      for (size_t field = 0; field < required; ++field) {
        if (!seen[field]) return std::unexpected(error_at(span, fmt::format("missing field `{}`", names[field])));
      }
      return {};
    }
    if (text_[span.begin] == '[') {
      const std::vector<JsonSpan> elements = json_array_elements(text_, span.begin);
      if (elements.size() > N || elements.size() < required) {
        return std::unexpected(
            error_at(span, fmt::format("invalid length {}, expected {} with {} elements", elements.size(), type, N)));
      }
      for (size_t field = 0; field < elements.size(); ++field) {
        if (auto done = read(field, elements[field]); !done) return done;
      }
      return {};
    }
    return std::unexpected(type_error(span, type));
  }

 private:
  SettingsRead<std::optional<size_t>> word_index(JsonSpan span, const std::vector<std::string_view>& words) const;

  std::string_view text_;
};

// An environment variable's value when it is set and UTF-8 (an empty value
// counts); none otherwise.
std::optional<std::string> env_text(const char* name);

// true or false when the variable is exactly "true" or "false"; none
// otherwise.
std::optional<bool> env_switch(const char* name);

// The first of two layers that holds a value.
template <class T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
  return a ? std::move(a) : std::move(b);
}

// Stores a read value into `target`, or passes the error on.
template <class T, class V>
SettingsRead<void> store_setting(T& target, SettingsRead<V> value) {
  if (!value) return std::unexpected(value.error());
  target = std::move(*value);
  return {};
}

// Reads the settings file at `path` with `read(SettingsText)`. Errors:
// IoError when it cannot be read; InvalidConfiguration with the JSON
// reader's message (syntax) or `read`'s error and its position.
template <class T, class Read>
CliResult<T> read_settings_file(const std::filesystem::path& path, const Read& read);

// read_settings_file on a settings file's text, already read.
template <class T, class Read>
CliResult<T> read_settings_text(std::string_view text, const Read& read);

// The pieces of read_settings_file. The file must be a regular one: a FIFO
// or a device in its place is an IoError, never waited on.
CliResult<std::string> read_settings_bytes(const std::filesystem::path& path);
CliResult<void> check_settings_json(std::string_view text);
OmbrelCliError settings_error(const JsonError& error);

template <class T, class Read>
CliResult<T> read_settings_text(std::string_view text, const Read& read) {
  if (auto checked = check_settings_json(text); !checked) return std::unexpected(std::move(checked.error()));
  SettingsRead<T> value = read(SettingsText(text));
  if (!value) return std::unexpected(settings_error(value.error()));
  return std::move(*value);
}

template <class T, class Read>
CliResult<T> read_settings_file(const std::filesystem::path& path, const Read& read) {
  auto bytes = read_settings_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return read_settings_text<T>(*bytes, read);
}

}  // namespace ombrel_cli
