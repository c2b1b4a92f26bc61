#include "output/json_output.h"

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "output/stdout_writer.h"

namespace ombrel_cli {

namespace {

// True when `value` nests deeper than `limit` containers; stops looking one
// level past the limit, so no value can exhaust the stack here.
bool deeper_than(const nlohmann::json& value, size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  for (const nlohmann::json& child : value) {
    if (deeper_than(child, limit - 1)) return true;
  }
  return false;
}

}  // namespace

CliResult<> print_json(const nlohmann::json& value) {
  if (deeper_than(value, kMaxJsonDepth)) {
    return std::unexpected(OmbrelCliError::json(JsonError{"recursion limit exceeded", std::nullopt, std::nullopt}));
  }
  // Written in pieces: a large answer never needs its whole text in memory.
  std::optional<OmbrelCliError> failure;
  auto sink = [&failure](std::string_view piece) {
    auto written = write_stdout(piece);
    if (!written) failure = std::move(written.error());
    return written.has_value();
  };
  if (!json_pretty_to(value, sink) || !sink("\n")) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace ombrel_cli
