// `omb org`: organisations and their members. Organisation secrets and
// variables belong to the settings handlers (settings/key_value.h); this
// group only hands them on.
#pragma once

#include "error.h"
#include "grammar/platform/account_command.h"

namespace ombrel_cli::ombrel {

// Builds the client, then one request, its answer printed whole:
//   list          GET /v1/organizations
//   view ORG      GET /v1/orgs/{ORG}
//   members ORG   GET /v1/orgs/{ORG}/members   page, per_page
// ORG is one escaped path segment; "", "." and ".." are refused with
// InvalidArguments before anything is sent.
CliResult<> run_org(const OrgCommand& command);

}  // namespace ombrel_cli::ombrel
