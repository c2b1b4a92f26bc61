// Request input typed on the command line or read from files: KEY=VALUE
// items, JSON bodies built from fields, text bodies and JSON input files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel::api {

// Splits "KEY=VALUE" at the first "=": the key as typed (it must not be
// blank), the value after it (possibly empty, possibly holding more "=").
// Fails with InvalidArguments "expected KEY=VALUE, got {}".
CliResult<std::pair<std::string, std::string>> parse_key_value(std::string_view item);

// The JSON object of the `-f/--field` items (values as strings) and then the
// `-F/--raw-field` items (values as the JSON they hold, else as strings); a
// later item replaces an earlier one of the same key. None when both lists
// are empty. Fails with the first parse_key_value error.
CliResult<std::optional<nlohmann::json>> fields_to_body(const std::vector<std::string>& fields,
                                                        const std::vector<std::string>& raw_fields);

// The text of `--body`, or of the `--body-file` (standard input for "-"),
// unchanged. InvalidArguments "missing --body or --body-file" when neither is
// given, "use either --body or --body-file, not both" when both are; IoError
// when the file or standard input cannot be read or is not UTF-8.
CliResult<std::string> read_body_text(const std::optional<std::string>& body,
                                      const std::optional<std::string>& body_file);

// The one JSON value (of any kind) in the file `name`, or in standard input
// for "-". IoError when it cannot be read or is not UTF-8; JsonError when it
// is not exactly one JSON value.
CliResult<nlohmann::json> read_json_input(std::string_view name);

}  // namespace ombrel_cli::ombrel::api
