// The running version and the version texts registries answer with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "version_update/semver.h"

namespace ombrel_cli::version_update {

// The package version, used when the version label is not usable.
inline constexpr const char* kPackageVersion = "1.1.7";

// Trims white space, drops a leading "rust-v" or else "v", and parses the
// rest; a PyPI pre-release ("1.4.0rc2", "a1", "b3") is read as
// "1.4.0-rc.2", "-alpha.1", "-beta.3". Fails with the parser's reason.
std::expected<SemVer, std::string> parse_version(std::string_view text);

// The running version from `label` ("v1.1.7"), unless the label looks like
// a repository description ("1.1.6-12-gabc123"), or does not parse; then
// from `package_version`. CommandError "could not parse the installed
// version: {}" when that fails too.
CliResult<SemVer> version_from(std::string_view label, std::string_view package_version);

// version_from(kCliVersion, kPackageVersion).
CliResult<SemVer> current_version();

}  // namespace ombrel_cli::version_update
