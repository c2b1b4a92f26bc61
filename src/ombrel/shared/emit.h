// The last step of a platform command: its result, printed for machines or
// for people.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli {

// Rewrites the pull-request web links in `value` ("/pull/" to "/pulls/" in
// members whose name ends in "url"), then prints it with print_json when
// `json` is set, else with print_human_with_root_title without a root title.
// The result is that of the print.
CliResult<> emit(nlohmann::json value, bool json);

// emit with `json` set of the value of `text` (a text parse_json accepts),
// written from the text without building the value: the same bytes.
CliResult<> emit_json_text(std::string_view text);

}  // namespace ombrel_cli
