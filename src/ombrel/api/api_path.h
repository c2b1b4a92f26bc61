// Platform API paths built from texts that come from outside (a user's
// argument, a server's answer): each becomes one escaped path segment, and a
// text that would name a different endpoint is refused.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::ombrel::api {

// http::encode_segment for a segment that comes from outside (a user's
// argument, a server's answer): refuses "", "." and "..", which would name a
// different endpoint, with InvalidArguments "invalid path segment: \"{}\"".
CliResult<std::string> checked_segment(std::string_view text);

// "/v1/repositories/{owner}/{name}" with both parts through checked_segment;
// the base of every repository endpoint.
CliResult<std::string> repo_path(std::string_view owner, std::string_view name);

// "/v1/orgs/{org}" with ORG through checked_segment; the base of every
// organisation endpoint.
CliResult<std::string> org_path(std::string_view org);

}  // namespace ombrel_cli::ombrel::api
