// The result of a version check: the running and the newest version, and
// how this copy is installed and updated.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "version_update/installation.h"
#include "version_update/semver.h"

namespace ombrel_cli::version_update {

struct VersionCheckReport {
  bool ok = true;
  std::string current_version;
  std::string latest_version;
  bool update_available = false;
  std::string package_manager;
  std::string update_package_manager;
  std::string registry_type;
  std::string package_name;
  std::string update_command;
};

// The report as a JSON object with its nine members.
nlohmann::json report_json(const VersionCheckReport& report);

// The report for a running and a newest version.
VersionCheckReport make_report(const SemVer& current, const SemVer& latest, const Installation& installation);

// The newest version for `installation` from its registry; on success the
// cache is rewritten (a failure to write it is ignored). CommandError
// "package registry returned invalid version `{}`: {}" for a version text
// that does not parse.
CliResult<SemVer> fetch_and_cache_latest_version(const Installation& installation);

// The report for `installation`: the cache answers unless `refresh` is set
// or it has no fresh record; then the registry is asked.
CliResult<VersionCheckReport> build_report_for(const Installation& installation, bool refresh);
// build_report_for the current installation.
CliResult<VersionCheckReport> build_report(bool refresh);

}  // namespace ombrel_cli::version_update
