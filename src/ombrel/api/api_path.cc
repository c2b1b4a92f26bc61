/*
 * Builds platform API paths from outside texts: checked_segment refuses the empty, "." and ".."
 * segments and escapes the rest, and repo_path and org_path join such segments under fixed
 * prefixes.
 */
#include "ombrel/api/api_path.h"

#include <fmt/format.h>

#include "http/encode.h"

namespace ombrel_cli::ombrel::api {

CliResult<std::string> checked_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") {
    return std::unexpected(
        OmbrelCliError::invalid_arguments(fmt::format("invalid path segment: \"{}\"", text)));
  }
  return http::encode_segment(text);
}

// The owner is checked first, so when both parts are bad its error is the one returned.
CliResult<std::string> repo_path(std::string_view owner, std::string_view name) {
  auto owner_segment = checked_segment(owner);
  if (!owner_segment) return std::unexpected(owner_segment.error());
  auto name_segment = checked_segment(name);
  if (!name_segment) return std::unexpected(name_segment.error());
  return fmt::format("/v1/repositories/{}/{}", *owner_segment, *name_segment);
}

CliResult<std::string> org_path(std::string_view org) {
  auto segment = checked_segment(org);
  if (!segment) return std::unexpected(segment.error());
  return "/v1/orgs/" + *segment;
}

}  // namespace ombrel_cli::ombrel::api
