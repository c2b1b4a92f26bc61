// config.json: the per-user settings file every part of omb may read.
//
// Nothing loads it once for the process: each user loads a fresh record,
// changes its copy and saves the whole record back. Readers that meet an
// unreadable file go on with OmbrelConfig::defaults() without a word
// (load_config_or_default); writers replace it, keeping a copy first.
//
// The file holds one JSON object, written in declaration order:
//   {
//     "webUrl": "https://ombrel.dev",
//     "apiEndpoint": "https://api.ombrel.dev",
//     "platformUrl": null,
//     "apiKey": "...",
//     "ai": {
//       "provider": null,
//       "model": null,
//       "thinking": null,
//       "fast": null,
//       "tokens": {}
//     },
//     "agent": {
//       "provider": null,
//       "model": null,
//       "thinking": null,
//       "fast": null,
//       "skillInstall": null
//     }
//   }
// ("telemetry" and "updateCheck" follow only when set), with no final line
// feed. Unknown keys are accepted when read and dropped by the next save.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_reader.h"
#include "user_config/config_error.h"

namespace ombrel_cli::user_config {

inline constexpr const char* kConfigDirName = "ombrel-cli";
inline constexpr const char* kConfigFileName = "config.json";
// The copy kept of an unreadable config.json before a save replaces it; when
// that name is taken, the next free one of "config.json.bak.1", ".2", ...
inline constexpr const char* kConfigBackupFileName = "config.json.bak";

// A switch stored as a JSON boolean or a JSON string, written back in the
// form it was read.
struct SwitchPreference {
  std::variant<bool, std::string> value;

  // False, or a string equal to "off" in any letter case; true, any other
  // string (and an unset preference) leave the switch on.
  bool switched_off() const;
  bool operator==(const SwitchPreference&) const = default;
};
using TelemetryPreference = SwitchPreference;
using UpdateCheckPreference = SwitchPreference;

// The "ai" section. Values are free text here; the AI settings parse them.
struct AiStoredConfig {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<bool> fast;
  // API keys of AI providers, under the provider's id.
  std::map<std::string, std::string> tokens;
  bool operator==(const AiStoredConfig&) const = default;
};

// The "agent" section.
struct AgentStoredConfig {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<bool> fast;
  std::optional<std::string> skill_install;
  bool operator==(const AgentStoredConfig&) const = default;
};

// The record of config.json, fields in the order they are written.
struct OmbrelConfig {
  std::optional<std::string> web_url;       // "webUrl"
  std::optional<std::string> api_endpoint;  // "apiEndpoint"
  std::optional<std::string> platform_url;  // "platformUrl"
  std::optional<std::string> api_key;       // "apiKey"
  AiStoredConfig ai;                        // "ai"
  AgentStoredConfig agent;                  // "agent"
  std::optional<TelemetryPreference> telemetry;       // "telemetry"
  // "updateCheck"; also read as "checkForUpdates" or "automaticUpdateChecks".
  std::optional<UpdateCheckPreference> update_check;

  // Both built-in URLs, everything else unset.
  static OmbrelConfig defaults();
  bool operator==(const OmbrelConfig&) const = default;
};

// $XDG_CONFIG_HOME/ombrel-cli when that variable holds an absolute path, else
// .config/ombrel-cli under the home directory ($HOME when set and not empty,
// else the account database's entry). Creates nothing. Fails with
// NoConfigDir (ConfigError).
ConfigResult<std::filesystem::path> config_dir();
// config_dir() / "config.json".
ConfigResult<std::filesystem::path> config_path();

// The record in config.json; the defaults when the file does not exist.
// Fails with the directory's error, Io (unreadable, not UTF-8, a
// directory) or Json (not the JSON described above).
ConfigResult<OmbrelConfig> load_config();
// load_config(), or the defaults on any failure: what every reader uses.
OmbrelConfig load_config_or_default();

// Writes the whole record to config.json (creating the configuration
// directory, mode 0700, when missing) by an atomic replacement; the file is
// left with mode 0600. When a config.json exists that cannot be loaded, its
// bytes are first kept in config.json.bak (mode 0600) and one warning line
// saying so goes to standard error; when even that copy cannot be made,
// nothing is replaced and the copy's error is returned.
ConfigResult<> save_config(const OmbrelConfig& config);

// Deletes config.json. False (and no error) when its status cannot be read,
// e.g. when it does not exist; Io when the deletion fails. A file that
// cannot be loaded is first kept as save_config keeps it (config.json.bak
// and a warning); when that copy fails, nothing is deleted.
ConfigResult<bool> remove_config();

// The pieces of the operations above, on explicit paths and texts.

// Reads `text` as config.json; the error names the first problem in file
// order, with its position.
std::expected<OmbrelConfig, JsonError> parse_config_text(std::string_view text);
// The exact bytes save_config writes.
std::string config_text(const OmbrelConfig& config);
// load_config on `path`.
ConfigResult<OmbrelConfig> load_config_from(const std::filesystem::path& path);
// save_config on `path`; the warning about a kept copy goes to `warnings`.
ConfigResult<> save_config_to(const std::filesystem::path& path, const OmbrelConfig& config,
                              std::FILE* warnings);

}  // namespace ombrel_cli::user_config
