// JSON-valued options and the inline comments of a review.
//
// A JSON option comes in a pair: `--NAME` takes the JSON text itself,
// `--NAME-file` a file of it ("-" for standard input). Inline review comments
// arrive that way as one array of objects {"body", "path", "line", "side"}
// and leave in the review endpoint's form, where the side picks the key of
// the line number:
//
//   [{"body": "nit", "path": "a.cc", "line": 10, "side": "right"}]
//     -> [{"body": "nit", "new_position": 10, "path": "a.cc"}]
//
// Every refusal names the element by its 1-based position and the field, so
// a script can correct its input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel {

// The one JSON value of `--{name}` (parsed) or `--{name}-file` (read with
// read_json_input). InvalidArguments "use either --{name} or --{name}-file,
// not both" and "missing --{name} or --{name}-file"; JsonError for text that
// is not JSON; IoError for a file or standard input that cannot be read.
CliResult<nlohmann::json> read_json_arg(const std::optional<std::string>& text,
                                        const std::optional<std::string>& file, std::string_view name);

// The wire array of `--comments` / `--comments-file`, or none when neither
// is given. Besides the errors of read_json_arg, InvalidArguments:
//   "inline review comments must be a JSON array"
//   "inline review comments must contain at least one comment"
//   "inline review comment {i} must be a JSON object"
//   "inline review comment {i} has unsupported field {"key"}; expected body,
//    path, line, and side"        (every key is checked before any field)
//   "inline review comment {i} field {key} must be a non-empty string"
//   "inline review comment {i} field line must be a positive integer"
//   "inline review comment {i} field side must be LEFT or RIGHT"
// The first failure ends the reading; nothing partial comes back.
CliResult<std::optional<nlohmann::json>> review_comments_body(const std::optional<std::string>& comments,
                                                              const std::optional<std::string>& comments_file);

// The string member `key` of one comment, untrimmed; InvalidArguments
// "inline review comment {index} field {key} must be a non-empty string"
// when it is missing, not a string or blank.
CliResult<std::string> review_comment_string(const nlohmann::json& comment, std::string_view key, size_t index);

}  // namespace ombrel_cli::ombrel
