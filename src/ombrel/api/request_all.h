// Several requests of one command in flight together on its one client.
#pragma once

#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel::api {

// Sends every request at once (the first on the calling thread, each other
// on a thread of its own) and waits until all have finished, successfully
// or not; no failure cancels another request. The outcomes come in the
// order of `requests`. When no thread can be started, the requests left
// over follow one after another. `keeps`, when given, holds for each
// request what its value keeps of the answer (request_json's `keep`; null:
// all of it).
std::vector<CliResult<nlohmann::json>> request_all(const OmbrelApiClient& client, std::span<const ApiRequest> requests,
                                                   std::span<const JsonKeep* const> keeps = {});

}  // namespace ombrel_cli::ombrel::api
