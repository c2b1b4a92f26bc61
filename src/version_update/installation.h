// How this copy of omb was installed (npm, uv, Homebrew or some other way),
// and the command that updates it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "display/color.h"

namespace ombrel_cli::version_update {

inline constexpr const char* kScopedNpmPackage = "@ombrel/ombrel-cli";
inline constexpr const char* kPlainPackage = "ombrel-cli";
inline constexpr const char* kBrewFormula = "ombrel/ombrel-cli/omb";

enum class PackageManager { Brew, Npm, Uv, Local };

// "brew", "npm", "uv", "local".
const char* package_manager_word(PackageManager manager);
// The manager that updates it: "npm" for Local, else as above.
const char* update_package_manager_word(PackageManager manager);
// "homebrew", "npmjs", "pypi"; "npmjs" for Local.
const char* registry_type_word(PackageManager manager);

struct Installation {
  std::string package_name = kScopedNpmPackage;
  PackageManager package_manager = PackageManager::Local;
  bool operator==(const Installation&) const = default;
};

struct UpdateCommand {
  std::string program;
  std::vector<std::string> args;
  // The program and arguments joined by single blanks, unquoted.
  std::string display() const;
};

// brew upgrade ombrel/ombrel-cli/omb; uv tool install --force NAME@latest;
// npm install -g NAME (npm and local).
UpdateCommand update_command(const Installation& installation);

// On unless unset, not UTF-8, blank, or an off word ("0", "no", "off",
// "false"; trimmed, any ASCII case).
bool env_flag_value(const std::optional<std::string>& raw);
// env_flag_value of the process's variable `name`.
bool env_flag(const char* name);

// The path as text (bad UTF-8 as U+FFFD), "\" as "/", ASCII lower-cased.
std::string normalized_path(const std::filesystem::path& path);
// "@ombrel/ombrel-cli" or "ombrel-cli" when the path lies in node_modules
// below that package.
std::optional<std::string> npm_package_from_path(const std::filesystem::path& path);

// The installation of an executable at `exe` (none: unknown) with the
// environment `env`. First match wins: the npm, uv and brew flags (in that
// order); node_modules in the path; a path below UV_TOOL_DIR (an absolute
// one: an empty or relative value counts as unset); a "uv-receipt.toml"
// file in the executable's directory or above; uv's and Homebrew's tool
// directories in the path; else local.
Installation detect_installation(const std::optional<std::filesystem::path>& exe, const EnvReader& env);

// detect_installation for /proc/self/exe and the process environment.
Installation current_installation();

}  // namespace ombrel_cli::version_update
