/*
 * Builds the sealed environment that programs under test run with, forwarding the engine's test
 * git identity constants so both sides use one identity, and edits EnvList entries by name.
 */
#include "support/test_env.h"

#include <stdlib.h>

#include <algorithm>

#include "testing/git_env.h"

namespace ombrel_cli::testing {

const char* const kGitName = vz_lib::testing::kGitName;
const char* const kGitEmail = vz_lib::testing::kGitEmail;
const long long kGitEpochSeconds = vz_lib::testing::kGitEpochSeconds;

std::string git_date(long long epoch_seconds) { return vz_lib::testing::git_date(epoch_seconds); }

EnvList sealed_environment(const std::filesystem::path& home,
                           const std::filesystem::path& config_home) {
  const char* path = ::getenv("PATH");
  // PATH falls back to standard directories when the test process has none; no other variable of
  // the test process is copied.
  EnvList env{
      {"PATH", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"},
      {"TZ", "UTC"},
      {"LANG", "C.UTF-8"},
  };
  // The engine's git entries are appended after PATH, TZ and LANG, moved out of the returned
  // vectors.
  for (auto& entry : vz_lib::testing::git_config_places(home, config_home)) env.push_back(std::move(entry));
  for (auto& entry : vz_lib::testing::git_identity(kGitEpochSeconds)) env.push_back(std::move(entry));
  return env;
}

void set_entry(EnvList& env, std::string_view name, std::string value) {
  for (auto& [key, existing] : env) {
    if (key == name) {
      // Only the first match is replaced and keeps its position, relying on each name appearing at
      // most once.
      existing = std::move(value);
      return;
    }
  }
  env.emplace_back(std::string(name), std::move(value));
}

void remove_entry(EnvList& env, std::string_view name) {
  // Every entry with this name goes, not just the first.
  std::erase_if(env, [name](const auto& entry) { return entry.first == name; });
}

}  // namespace ombrel_cli::testing
