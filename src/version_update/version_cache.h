// version.json: the newest release found, remembered for 24 hours.
//
// A compact JSON object, members in this order, no line end:
//   {"latest_version":"1.2.0","checked_at":1700000000,
//    "registry_type":"npmjs","package_name":"@ombrel/ombrel-cli"}
// Read back with members in any order and others ignored; "package_manager"
// is taken for "registry_type". A missing, repeated or mistyped member
// makes the whole file unusable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "version_update/installation.h"
#include "version_update/semver.h"

namespace ombrel_cli::version_update {

inline constexpr const char* kVersionCacheFile = "version.json";
// How long a lookup stays fresh, in seconds.
inline constexpr int64_t kCacheMaxAge = 86400;

struct VersionCache {
  std::string latest_version;
  int64_t checked_at = 0;
  std::string registry_type;
  std::string package_name;
  bool operator==(const VersionCache&) const = default;
};

// The bytes of version.json.
std::string cache_text(const VersionCache& cache);
// The record in `text`; none when it is unusable.
std::optional<VersionCache> parse_cache(std::string_view text);

// The cached latest version when `cache` is for `installation`, at most
// kCacheMaxAge seconds old at `now` and not more than that in the future,
// and parses.
std::optional<SemVer> fresh_version(const VersionCache& cache, const Installation& installation, int64_t now);

// Writes version.json in the configuration directory (made when missing),
// replacing the file atomically.
CliResult<> write_cache(const VersionCache& cache);
// The fresh cached version for `installation` from version.json; none when
// there is no directory, no file, or no usable fresh record.
std::optional<SemVer> fresh_cached_version(const Installation& installation);

// Seconds since the Unix epoch, now.
int64_t unix_now();

}  // namespace ombrel_cli::version_update
