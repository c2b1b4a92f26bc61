// `omb ci logs RUN --follow`: polls the run's logs until the platform says
// the run is done, printing only what is new on each poll (or, with --json,
// the final answer once). Ctrl-C ends it at once, during a wait or a
// request, with OmbrelCliError::Interrupted (exit status 130).
#pragma once

#include <memory>

#include "error.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// Sends `request` (the logs GET) at once, then again after every wait of
// ci_log_follow_interval() (read anew before each wait) until an answer is an
// object whose "done" is the boolean true. Without `json` each answer goes
// through emit_ci_log_delta; with it only the done answer is printed, by
// print_json. The first request error ends the command unchanged (what was
// printed stays); there is no limit on the number of polls.
//
// The client is shared because a request still in flight when Ctrl-C comes
// is left to finish on its own thread while the command ends.
CliResult<> follow_ci_logs(std::shared_ptr<const api::OmbrelApiClient> client, const api::ApiRequest& request,
                           bool json);

}  // namespace ombrel_cli::ombrel
