// The user settings that decide how a local working copy turns files into
// tree values and back, read once when the working copy is loaded.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "vz_lib/config.h"
#include "vz_lib/conflict_markers.h"
#include "vz_lib/eol.h"
#include "vz_lib/fsmonitor.h"

namespace vz_lib::settings {
class UserSettings;
}

namespace vz_lib::local_working_copy {

// kIgnore keeps the executable bit the working copy already records;
// kRespect follows the bit on disk and in the tree; kAuto is one or the
// other by probing the state directory's file system.
enum class ExecChangeSetting : uint8_t { kIgnore, kRespect, kAuto };

struct TreeStateSettings {
  conflicts::ConflictMarkerStyle conflict_marker_style = conflicts::ConflictMarkerStyle::kDiff;
  eol::EolConversionMode eol_conversion_mode = eol::EolConversionMode::kNone;
  ExecChangeSetting exec_change_setting = ExecChangeSetting::kAuto;
  fsmonitor::FsmonitorSettings fsmonitor_settings = fsmonitor::FsmonitorNone{};

  friend bool operator==(const TreeStateSettings&, const TreeStateSettings&) = default;

  // Reads ui.conflict-marker-style, working-copy.eol-conversion,
  // working-copy.exec-bit-change and fsmonitor.backend in that order,
  // stopping at the first failure. fsmonitor.watchman.register-snapshot-
  // trigger is read only for the backend "watchman"; the backend "test" and
  // unknown backends are type errors for fsmonitor.backend.
  static std::expected<TreeStateSettings, config::ConfigGetError> try_from_config(
      const config::StackedConfig& config);
  static std::expected<TreeStateSettings, config::ConfigGetError> try_from_user_settings(
      const settings::UserSettings& settings);
};

// Whether executable bits stick on the file system of `dir`: flips the
// owner-execute bit of an anonymous temporary file there and reads it back.
// A refused mode change answers false; any other failure answers true.
// Nothing is left in the directory.
bool check_executable_bit_support(const std::filesystem::path& dir);

// The setting resolved to whether the bit on disk is respected; kAuto
// probes `state_dir`.
bool resolve_respect_exec_bit(ExecChangeSetting setting, const std::filesystem::path& state_dir);

}  // namespace vz_lib::local_working_copy

namespace vz_lib::config {

// "ignore", "respect" or "auto".
template <>
struct ConfigDecode<local_working_copy::ExecChangeSetting> {
  static std::expected<local_working_copy::ExecChangeSetting, std::string> decode(const ConfigItem& value);
};

}  // namespace vz_lib::config
