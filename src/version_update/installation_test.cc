/*
 * Tests env_flag_value, the order in which detect_installation tries flags and paths, the
 * uv-receipt.toml walk, and the update command for each package manager. The detect helper wraps a
 * std::map as the EnvReader, so each case states its environment exactly and any variable missing
 * from the map reads as unset. Detection cases are a table of name, executable path, environment
 * and expected Installation, compared with Installation's defaulted equality.
 */
#include "version_update/installation.h"

#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::version_update {
namespace {

using Env = std::map<std::string, std::string>;

Installation detect(const std::string& exe, const Env& env = {}) {
  // The reader captures env by reference; it is used only within this call.
  const EnvReader reader = [&env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return detect_installation(std::filesystem::path(exe), reader);
}

TEST(EnvFlag, OffWordsBlankAndUnsetAreOff) {
  // Surrounding blanks are trimmed, and any word that is not an off word is on, even "maybe".
  EXPECT_TRUE(env_flag_value(" TRUE "));
  EXPECT_TRUE(env_flag_value("maybe"));
  EXPECT_FALSE(env_flag_value("False"));
  EXPECT_FALSE(env_flag_value("0"));
  EXPECT_FALSE(env_flag_value("no"));
  EXPECT_FALSE(env_flag_value("off"));
  EXPECT_FALSE(env_flag_value(""));
  EXPECT_FALSE(env_flag_value("  "));
  // A lone 0xFF byte is not valid UTF-8, so the flag is off.
  EXPECT_FALSE(env_flag_value("\xff"));
  EXPECT_FALSE(env_flag_value(std::nullopt));
}

TEST(Installation, DetectedFromFlagsAndPaths) {
  const Installation npm_scoped{kScopedNpmPackage, PackageManager::Npm};
  const Installation npm_plain{kPlainPackage, PackageManager::Npm};
  const Installation uv{kPlainPackage, PackageManager::Uv};
  const Installation brew{kPlainPackage, PackageManager::Brew};
  // Equal to a default-constructed Installation, which is what detection returns when nothing
  // matches.
  const Installation local{kScopedNpmPackage, PackageManager::Local};
  struct Case {
    const char* name;
    std::string exe;
    Env env;
    Installation expected;
  };
  // Notable rows: under the npm flag an unknown package name falls back to the name in the path;
  // the npm flag beats uv, which beats brew; "UV" in the path still matches after lower-casing;
  // and UV_TOOL_DIR only counts as a whole-component prefix.
  const Case cases[] = {
      {"npm flag and plain name", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_NPM", "1"}, {"OMBREL_MANAGED_PACKAGE_NAME", "ombrel-cli"}}, npm_plain},
      {"npm flag, other name ignored", "/x/node_modules/ombrel-cli/bin/omb", {{"OMBREL_MANAGED_BY_NPM", "yes"}, {"OMBREL_MANAGED_PACKAGE_NAME", "@ombrel/other"}}, npm_plain},
      {"npm flag, default", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_NPM", " TRUE "}}, npm_scoped},
      {"npm wins", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_NPM", "1"}, {"OMBREL_MANAGED_BY_UV", "1"}, {"OMBREL_MANAGED_BY_BREW", "1"}}, npm_scoped},
      {"uv over brew", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_UV", "1"}, {"OMBREL_MANAGED_BY_BREW", "1"}}, uv},
      {"brew flag", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_BREW", "on"}}, brew},
      {"flag off", "/usr/bin/omb", {{"OMBREL_MANAGED_BY_BREW", "off"}}, local},
      {"scoped path any case", "/usr/lib/node_modules/@Ombrel/Ombrel-CLI/bin/omb", {}, npm_scoped},
      {"backslashes", "C:\\npm\\node_modules\\ombrel-cli\\bin\\omb", {}, npm_plain},
      {"node_modules without the package", "/x/node_modules/other/bin/omb", {}, local},
      {"uv tool dir", "/home/u/.tools/ombrel-cli/bin/omb", {{"UV_TOOL_DIR", "/home/u/.tools"}}, uv},
      {"uv tool dir with slash", "/home/u/.tools/ombrel-cli/bin/omb", {{"UV_TOOL_DIR", "/home/u/.tools/"}}, uv},
      {"uv tool dir is a prefix only as text", "/home/u/.toolsX/omb", {{"UV_TOOL_DIR", "/home/u/.tools"}}, local},
      {"empty uv tool dir is unset", "/usr/bin/omb", {{"UV_TOOL_DIR", ""}}, local},
      {"relative uv tool dir is unset", "/usr/bin/omb", {{"UV_TOOL_DIR", "usr"}}, local},
      {"uv tools path", "/home/u/.local/share/UV/tools/ombrel-cli/bin/omb", {}, uv},
      {"uv data tools path", "/x/uv/data/tools/ombrel-cli/bin/omb", {}, uv},
      {"cellar", "/opt/homebrew/Cellar/omb/1.1.7/bin/omb", {}, brew},
      {"cellar long name", "/usr/local/Cellar/ombrel-cli/1.1.7/bin/omb", {}, brew},
      {"plain local", "/usr/local/bin/omb", {}, local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect(c.exe, c.env), c.expected);
  }
  // With no executable every flag is ignored: the reader answers "1" for every variable, yet the
  // result is still local.
  EXPECT_EQ(detect_installation(std::nullopt, [](const char*) { return std::optional<std::string>("1"); }), local);
}

TEST(Installation, UvReceiptFileAboveTheExecutable) {
  testing::TempDir dir;
  // The receipt sits two levels above tool/bin/omb, so the upward walk must climb past bin to find
  // it.
  dir.write("tool/uv-receipt.toml", "");
  dir.write("tool/bin/omb", "");
  // A directory named uv-receipt.toml must not count as a receipt, so this executable stays Local.
  std::filesystem::create_directories(dir.path() / "other/uv-receipt.toml");
  dir.write("other/bin/omb", "");
  EXPECT_EQ(detect((dir.path() / "tool/bin/omb").string()).package_manager, PackageManager::Uv);
  EXPECT_EQ(detect((dir.path() / "other/bin/omb").string()).package_manager, PackageManager::Local);
}

TEST(UpdateCommand, PerPackageManager) {
  EXPECT_EQ(update_command({kPlainPackage, PackageManager::Brew}).display(), "brew upgrade ombrel/ombrel-cli/omb");
  EXPECT_EQ(update_command({kPlainPackage, PackageManager::Uv}).display(), "uv tool install --force ombrel-cli@latest");
  EXPECT_EQ(update_command({kScopedNpmPackage, PackageManager::Npm}).display(), "npm install -g @ombrel/ombrel-cli");
  // Local updates through npm with the same command as Npm.
  EXPECT_EQ(update_command({kScopedNpmPackage, PackageManager::Local}).display(), "npm install -g @ombrel/ombrel-cli");
  EXPECT_STREQ(update_package_manager_word(PackageManager::Local), "npm");
  EXPECT_STREQ(registry_type_word(PackageManager::Local), "npmjs");
  EXPECT_STREQ(registry_type_word(PackageManager::Uv), "pypi");
}

}  // namespace
}  // namespace ombrel_cli::version_update
