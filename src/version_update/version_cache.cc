/*
 * Keeps the newest release found in version.json in the configuration directory. cache_text writes
 * the record in a fixed compact form, and parse_cache reads it back strictly, rejecting the whole
 * file on any bad or repeated member. fresh_cached_version reads and parses the file and passes
 * the record to fresh_version. That record is accepted only when it is recent enough, matches the
 * registry and package, and holds a version that parses. Every read failure becomes "no cached
 * version", never an error; only write_cache reports errors.
 */
#include "version_update/version_cache.h"

#include <chrono>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "user_config/config.h"
#include "version_update/version.h"

namespace ombrel_cli::version_update {

std::string cache_text(const VersionCache& cache) {
  std::string out = "{\"latest_version\":";
  append_json_string(out, cache.latest_version);
  out += ",\"checked_at\":" + std::to_string(cache.checked_at);
  out += ",\"registry_type\":";
  append_json_string(out, cache.registry_type);
  out += ",\"package_name\":";
  append_json_string(out, cache.package_name);
  out += '}';
  return out;
}

std::optional<VersionCache> parse_cache(std::string_view text) {
  // The outline keeps every member as written, so repeats can be seen.
  auto outline = read_json_outline(text, 1);
  if (!outline || outline->kind != JsonKind::Object) return std::nullopt;
  VersionCache cache;
  // There is one counter per member. The alias "package_manager" shares the registry counter, so a
  // file holding both it and "registry_type" counts two and is rejected.
  int seen_latest = 0, seen_checked = 0, seen_registry = 0, seen_package = 0;
  for (const JsonOutlineMember& member : outline->members) {
    const std::string& key = member.key;
    // Each member's value is parsed from its own byte span, so an unknown member with a malformed
    // value still makes the file unusable.
    auto value = parse_json(text.substr(member.value.begin, member.value.end - member.value.begin));
    if (!value) return std::nullopt;
    if (key == "latest_version") {
      if (!value->is_string()) return std::nullopt;
      cache.latest_version = value->get<std::string>();
      ++seen_latest;
    } else if (key == "checked_at") {
      if (!value->is_number_integer()) return std::nullopt;
      // Integers above INT64_MAX, such as 9223372036854775808, are refused rather than narrowed;
      // negative times are accepted.
      if (value->is_number_unsigned() && value->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        return std::nullopt;
      }
      cache.checked_at = value->get<int64_t>();
      ++seen_checked;
    } else if (key == "registry_type" || key == "package_manager") {
      if (!value->is_string()) return std::nullopt;
      cache.registry_type = value->get<std::string>();
      ++seen_registry;
    } else if (key == "package_name") {
      if (!value->is_string()) return std::nullopt;
      cache.package_name = value->get<std::string>();
      ++seen_package;
    }
  }
  if (seen_latest != 1 || seen_checked != 1 || seen_registry != 1 || seen_package != 1) return std::nullopt;
  return cache;
}

std::optional<SemVer> fresh_version(const VersionCache& cache, const Installation& installation, int64_t now) {
  int64_t age = 0;
  // On overflow, age saturates toward the sign of now, because a non-negative now can only
  // overflow upward and a negative one only downward. For example, now 1700000000 with checked_at
  // INT64_MIN saturates to INT64_MAX and counts as stale. Both bounds of the check are inclusive:
  // an age of 86400 is fresh and 86401 is not.
  if (__builtin_sub_overflow(now, cache.checked_at, &age)) {
    age = now < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // A record from far in the future (a clock set back, a forged file) is
  // as stale as an old one.
  if (age > kCacheMaxAge || age < -kCacheMaxAge) return std::nullopt;
  // The registry word comes from the installation's package manager, so a cache written for one
  // registry is ignored under another.
  if (cache.registry_type != registry_type_word(installation.package_manager)) return std::nullopt;
  if (cache.package_name != installation.package_name) return std::nullopt;
  auto version = parse_version(cache.latest_version);
  if (!version) return std::nullopt;
  return *version;
}

CliResult<> write_cache(const VersionCache& cache) {
  auto dir = cli_result(user_config::config_dir());
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  // Missing parent directories are created, and a directory that already exists is not an error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  // Failures from the directory lookup, the directory creation and the write each come back as the
  // CLI's error, and nothing is retried.
  if (auto written = write_file_atomic(*dir / kVersionCacheFile, cache_text(cache), {.own_directory = true}); !written) {
    return std::unexpected(OmbrelCliError::io(written.error()));
  }
  return {};
}

std::optional<SemVer> fresh_cached_version(const Installation& installation) {
  auto dir = user_config::config_dir();
  if (!dir) return std::nullopt;
  auto text = read_regular_file(*dir / kVersionCacheFile);
  if (!text) return std::nullopt;
  auto cache = parse_cache(*text);
  if (!cache) return std::nullopt;
  return fresh_version(*cache, installation, unix_now());
}

int64_t unix_now() {
  // Whole seconds from the system clock, truncated toward zero by duration_cast.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ombrel_cli::version_update
