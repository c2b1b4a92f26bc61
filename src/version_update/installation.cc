/*
 * Works out how this executable was installed and derives the update command and the names used
 * for package manager and registry. detect_installation tries the explicit OMBREL_MANAGED_BY_*
 * flags first, then checks the path: node_modules, UV_TOOL_DIR, a uv-receipt.toml above, then uv
 * and Homebrew directory patterns. It falls back to a default Installation, which is the scoped
 * npm package with Local. current_installation supplies the path read from /proc/self/exe and the
 * process environment. The word functions and update_command switch over every enumerator, with a
 * return after the switch for values outside the enum.
 */
#include "version_update/installation.h"

#include <system_error>

#include "base/switch_words.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli::version_update {

const char* package_manager_word(PackageManager manager) {
  switch (manager) {
    case PackageManager::Brew: return "brew";
    case PackageManager::Npm: return "npm";
    case PackageManager::Uv: return "uv";
    case PackageManager::Local: return "local";
  }
  // Only reached for a value outside the four enumerators.
  return "local";
}

const char* update_package_manager_word(PackageManager manager) {
  return manager == PackageManager::Local ? "npm" : package_manager_word(manager);
}

const char* registry_type_word(PackageManager manager) {
  switch (manager) {
    case PackageManager::Brew: return "homebrew";
    case PackageManager::Uv: return "pypi";
    case PackageManager::Npm:
    case PackageManager::Local: return "npmjs";
  }
  return "npmjs";
}

std::string UpdateCommand::display() const {
  std::string text = program;
  for (const std::string& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

UpdateCommand update_command(const Installation& installation) {
  switch (installation.package_manager) {
    case PackageManager::Brew: return {"brew", {"upgrade", kBrewFormula}};
    // --force with "@latest" makes uv reinstall the newest release even when the tool is already
    // installed.
    case PackageManager::Uv: return {"uv", {"tool", "install", "--force", installation.package_name + "@latest"}};
    case PackageManager::Npm:
    // A Local installation is updated through npm, just like Npm.
    case PackageManager::Local: return {"npm", {"install", "-g", installation.package_name}};
  }
  return {};
}

bool env_flag_value(const std::optional<std::string>& raw) {
  // Unset, not valid UTF-8 (check_utf8 reports a problem) or blank text is off, before off words
  // are even considered.
  if (!raw || check_utf8(*raw) || common::is_blank(*raw)) return false;
  return !is_off_word(*raw);
}

bool env_flag(const char* name) { return env_flag_value(process_env_reader()(name)); }

std::string normalized_path(const std::filesystem::path& path) {
  std::string text = to_utf8_lossy(path.native());
  // Backslashes become slashes and ASCII is lower-cased, so "C:\npm\node_modules\..." and
  // "/@Ombrel/Ombrel-CLI/" match the lower-case patterns below.
  for (char& c : text) c = c == '\\' ? '/' : common::ascii_lower(c);
  return text;
}

std::optional<std::string> npm_package_from_path(const std::filesystem::path& path) {
  const std::string text = normalized_path(path);
  // Without a node_modules component there is no npm package, whatever else the path holds.
  if (text.find("/node_modules/") == std::string::npos) return std::nullopt;
  if (text.find("/node_modules/@ombrel/ombrel-cli") != std::string::npos) return kScopedNpmPackage;
  if (text.find("/node_modules/ombrel-cli") != std::string::npos) return kPlainPackage;
  return std::nullopt;
}

namespace {

// True when `path` lies at or below `dir`, component by component.
bool starts_with_path(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto p = path.begin();
  // Components are compared, not text, so "/home/u/.toolsX/omb" is not below "/home/u/.tools".
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    // A trailing "/" makes the last component of a std::filesystem path empty; skipping it lets
    // "/home/u/.tools/" match like "/home/u/.tools".
    if (d->empty() && std::next(d) == dir.end()) break;  // a trailing "/"
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

bool has_uv_receipt(const std::filesystem::path& exe) {
  // The walk starts at the executable itself and climbs; it stops when parent_path no longer
  // changes, which happens at the root, or at the empty path for a relative one.
  for (std::filesystem::path dir = exe;; dir = dir.parent_path()) {
    std::error_code ec;
    // Errors count as "not there", and a directory named uv-receipt.toml does not count.
    if (std::filesystem::is_regular_file(dir / "uv-receipt.toml", ec)) return true;
    if (dir == dir.parent_path()) return false;
  }
}

}  // namespace

Installation detect_installation(const std::optional<std::filesystem::path>& exe, const EnvReader& env) {
  const Installation fallback;
  if (!exe) return fallback;
  const std::optional<std::string> package_name = text_variable(env, "OMBREL_MANAGED_PACKAGE_NAME");
  std::optional<std::filesystem::path> uv_tool_dir;
  // Only an absolute UV_TOOL_DIR is used; an empty or relative value is treated as unset.
  if (auto raw = env("UV_TOOL_DIR"); raw && raw->starts_with('/')) uv_tool_dir = *raw;

  if (env_flag_value(env("OMBREL_MANAGED_BY_NPM"))) {
    // The package name variable is honoured only under the npm flag and only for the two known
    // names. Otherwise the name comes from the path, defaulting to the scoped package.
    if (package_name == kPlainPackage || package_name == kScopedNpmPackage) return {*package_name, PackageManager::Npm};
    return {npm_package_from_path(*exe).value_or(kScopedNpmPackage), PackageManager::Npm};
  }
  if (env_flag_value(env("OMBREL_MANAGED_BY_UV"))) return {kPlainPackage, PackageManager::Uv};
  if (env_flag_value(env("OMBREL_MANAGED_BY_BREW"))) return {kPlainPackage, PackageManager::Brew};

  // After the flags, the path checks run in this order and the first match wins.
  if (auto package = npm_package_from_path(*exe)) return {*package, PackageManager::Npm};
  if (uv_tool_dir && starts_with_path(*exe, *uv_tool_dir)) return {kPlainPackage, PackageManager::Uv};
  if (has_uv_receipt(*exe)) return {kPlainPackage, PackageManager::Uv};
  const std::string text = normalized_path(*exe);
  auto contains = [&text](const char* piece) { return text.find(piece) != std::string::npos; };
  if (contains("/uv/tools/ombrel-cli/") || contains("/uv/data/tools/ombrel-cli/")) {
    return {kPlainPackage, PackageManager::Uv};
  }
  if (contains("/cellar/omb/") || contains("/cellar/ombrel-cli/")) return {kPlainPackage, PackageManager::Brew};
  return fallback;
}

Installation current_installation() {
  std::error_code ec;
  // If the link cannot be read, the executable is unknown and detection returns the Local default.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return detect_installation(ec ? std::nullopt : std::optional(exe), process_env_reader());
}

}  // namespace ombrel_cli::version_update
