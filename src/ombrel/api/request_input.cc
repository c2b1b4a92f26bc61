/*
 * Turns command-line request input into strings or JSON: KEY=VALUE items become a JSON object, a
 * body comes from a flag or a named source, and a JSON input is read and parsed. Named sources go
 * through read_named_input, where "-" means standard input; read failures become IoError and parse
 * failures JsonError.
 */
#include "ombrel/api/request_input.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/text_input.h"
#include "common/white_space.h"

namespace ombrel_cli::ombrel::api {

namespace {

std::expected<std::string, IoError> read_named_input(std::string_view name) {
  if (name == "-") return read_stdin_text();
  return read_text_file(std::filesystem::path(std::string(name)));
}

}  // namespace

CliResult<std::pair<std::string, std::string>> parse_key_value(std::string_view item) {
  const size_t eq = item.find('=');
  // The key is checked for blankness but kept as typed, so " k =" gives key " k " and an empty
  // value; an item with no "=" fails.
  if (eq == std::string_view::npos || common::is_blank(item.substr(0, eq))) {
    return std::unexpected(
        OmbrelCliError::invalid_arguments(fmt::format("expected KEY=VALUE, got {}", item)));
  }
  return std::pair{std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))};
}

CliResult<std::optional<nlohmann::json>> fields_to_body(const std::vector<std::string>& fields,
                                                        const std::vector<std::string>& raw_fields) {
  if (fields.empty() && raw_fields.empty()) return std::nullopt;
  nlohmann::json body = nlohmann::json::object();
  for (const std::string& item : fields) {
    auto pair = parse_key_value(item);
    if (!pair) return std::unexpected(pair.error());
    body[pair->first] = pair->second;
  }
  // Raw fields come after string fields, so for a repeated key the raw value replaces the string
  // one.
  for (const std::string& item : raw_fields) {
    auto pair = parse_key_value(item);
    if (!pair) return std::unexpected(pair.error());
    auto value = parse_json(pair->second);
    // A value that is not JSON stays a string; an empty value fails to parse and so becomes "".
    body[pair->first] = value ? std::move(*value) : nlohmann::json(pair->second);
  }
  return body;
}

CliResult<std::string> read_body_text(const std::optional<std::string>& body,
                                      const std::optional<std::string>& body_file) {
  // Both sources are refused before either is read, and an empty --body still counts as given.
  if (body && body_file) {
    return std::unexpected(
        OmbrelCliError::invalid_arguments("use either --body or --body-file, not both"));
  }
  if (body) return *body;
  if (!body_file) {
    return std::unexpected(OmbrelCliError::invalid_arguments("missing --body or --body-file"));
  }
  auto text = read_named_input(*body_file);
  if (!text) return std::unexpected(OmbrelCliError::io(text.error()));
  return std::move(*text);
}

CliResult<nlohmann::json> read_json_input(std::string_view name) {
  auto text = read_named_input(name);
  if (!text) return std::unexpected(OmbrelCliError::io(text.error()));
  auto value = parse_json(*text);
  if (!value) return std::unexpected(OmbrelCliError::json(value.error()));
  return std::move(*value);
}

}  // namespace ombrel_cli::ombrel::api
