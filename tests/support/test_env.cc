#include "support/test_env.h"

#include <stdlib.h>

#include <algorithm>

namespace ombrel_cli::testing {

std::string git_date(long long epoch_seconds) { return std::to_string(epoch_seconds) + " +0000"; }

EnvList sealed_environment(const std::filesystem::path& home,
                           const std::filesystem::path& config_home) {
  const char* path = ::getenv("PATH");
  const std::string date = git_date(kGitEpochSeconds);
  return EnvList{
      {"PATH", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", config_home.string()},
      {"TZ", "UTC"},
      {"LANG", "C.UTF-8"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_AUTHOR_NAME", kGitName},
      {"GIT_AUTHOR_EMAIL", kGitEmail},
      {"GIT_AUTHOR_DATE", date},
      {"GIT_COMMITTER_NAME", kGitName},
      {"GIT_COMMITTER_EMAIL", kGitEmail},
      {"GIT_COMMITTER_DATE", date},
  };
}

void set_entry(EnvList& env, std::string_view name, std::string value) {
  for (auto& [key, existing] : env) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  env.emplace_back(std::string(name), std::move(value));
}

void remove_entry(EnvList& env, std::string_view name) {
  std::erase_if(env, [name](const auto& entry) { return entry.first == name; });
}

}  // namespace ombrel_cli::testing
