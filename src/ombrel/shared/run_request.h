// One-request commands: send one ApiRequest and print its answer, and the
// raw `api` command built on that.
#pragma once

#include "error.h"
#include "grammar/platform/browse_app_api_command.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// Sends `request` and prints the answer (pull-request links canonicalised)
// as JSON with `json`, else as the human view. A failed request prints
// nothing and is returned unchanged; otherwise the printer's result.
CliResult<> run_request(const api::OmbrelApiClient& client, api::ApiRequest request, bool json);

// `omb api PATH`: the client from the environment and config.json; the path
// as typed; the method; the body from --input, else from the -f/-F fields;
// the -q pairs (an empty value drops its pair); then run_request. Every
// input error ends the command before anything is sent.
CliResult<> run_api(const ApiArgs& args);

}  // namespace ombrel_cli::ombrel
