/*
 * Builds the version-check report. build_report_for gets the running version, takes the newest
 * version from a fresh cache record unless a refresh is asked for, otherwise fetches it from the
 * registry, parses it and rewrites the cache, and make_report fills in the words describing the
 * installation and its update command. report_json turns that record into the JSON object.
 */
#include "version_update/report.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/answer_excerpt.h"
#include "version_update/release_lookup.h"
#include "version_update/version.h"
#include "version_update/version_cache.h"

namespace ombrel_cli::version_update {

nlohmann::json report_json(const VersionCheckReport& r) {
  return {{"ok", r.ok},
          {"current_version", r.current_version},
          {"latest_version", r.latest_version},
          {"update_available", r.update_available},
          {"package_manager", r.package_manager},
          {"update_package_manager", r.update_package_manager},
          {"registry_type", r.registry_type},
          {"package_name", r.package_name},
          {"update_command", r.update_command}};
}

VersionCheckReport make_report(const SemVer& current, const SemVer& latest, const Installation& installation) {
  VersionCheckReport r;
  r.current_version = current.to_string();
  r.latest_version = latest.to_string();
  // Uses the full SemVer order, which includes build metadata, so a latest of 1.0.0+1 against a
  // current 1.0.0 counts as an update.
  r.update_available = latest > current;
  r.package_manager = package_manager_word(installation.package_manager);
  r.update_package_manager = update_package_manager_word(installation.package_manager);
  r.registry_type = registry_type_word(installation.package_manager);
  r.package_name = installation.package_name;
  r.update_command = update_command(installation).display();
  return r;
}

CliResult<SemVer> fetch_and_cache_latest_version(const Installation& installation) {
  auto raw = fetch_latest_version(installation);
  if (!raw) return std::unexpected(raw.error());
  // The registry's raw text is parsed here; on failure only an excerpt of it is quoted in the
  // error.
  auto version = parse_version(*raw);
  if (!version) {
    return std::unexpected(OmbrelCliError::command(
        fmt::format("package registry returned invalid version `{}`: {}", answer_excerpt(*raw), version.error())));
  }
  (void)write_cache(VersionCache{version->to_string(), unix_now(),
                                 registry_type_word(installation.package_manager), installation.package_name});
  return *version;
}

// The running version is read first, so an unreadable installed version fails before any cache
// read or network request.
CliResult<VersionCheckReport> build_report_for(const Installation& installation, bool refresh) {
  auto current = current_version();
  if (!current) return std::unexpected(current.error());
  std::optional<SemVer> latest;
  // With `refresh` the cache is skipped entirely; without it a missing or stale record leaves
  // `latest` empty and leads to a fetch.
  if (!refresh) latest = fresh_cached_version(installation);
  if (!latest) {
    auto fetched = fetch_and_cache_latest_version(installation);
    // A fetch failure ends the report; no older cached value is used instead.
    if (!fetched) return std::unexpected(fetched.error());
    latest = std::move(*fetched);
  }
  return make_report(*current, *latest, installation);
}

CliResult<VersionCheckReport> build_report(bool refresh) { return build_report_for(current_installation(), refresh); }

}  // namespace ombrel_cli::version_update
