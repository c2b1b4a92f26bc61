// `omb automation`: list the automations of an account, show the runs of one
// (its two requests in flight together), and switch one on or off by
// writing its record back with a new "enabled".
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/ci_command.h"

namespace ombrel_cli::ombrel {

// Runs one `omb automation` subcommand to its end and prints its result;
// the first failure is returned unchanged and nothing is printed then. For
// `runs` the runs request's error wins when both requests fail.
CliResult<> run_automation(const AutomationCommand& command);

// The PUT body of `enable` and `disable` for the answer of
// GET /v1/automations/{id}: botId, name and definition of the record (under
// "automation" when the answer wraps it), triggers of the answer itself,
// description of the record or null, and `enabled`. Nothing else of the
// record is sent. A missing member (in the order botId, name, definition,
// triggers) is CommandError "automation {id} response did not include {}".
CliResult<nlohmann::json> automation_write_body(const nlohmann::json& answer, std::string_view automation_id,
                                                bool enabled);

}  // namespace ombrel_cli::ombrel
