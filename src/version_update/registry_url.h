// Addresses of the package registries a release is looked up in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/color.h"
#include "error.h"

namespace ombrel_cli::version_update {

inline constexpr const char* kDefaultNpmRegistry = "https://registry.npmjs.org";
inline constexpr const char* kDefaultPypi = "https://pypi.org";

// `base` (an absolute URL) with `segments` appended as path segments, each
// percent-encoded by the path-segment set ("/" becomes %2F, "@" stays);
// "." and ".." segments are skipped, one trailing empty segment of the base
// is dropped first, and the base's query and fragment stay. Fails with
// CommandError "invalid package registry URL: {}" or "package registry URL
// cannot be a base URL".
CliResult<std::string> registry_url(std::string_view base, const std::vector<std::string>& segments);

// OMBREL_UPDATE_NPM_REGISTRY_URL (untrimmed, when set and UTF-8), else the
// public npm registry.
std::string npm_registry_base(const EnvReader& env);
// OMBREL_UPDATE_PYPI_URL likewise, else the public PyPI.
std::string pypi_base(const EnvReader& env);

}  // namespace ombrel_cli::version_update
