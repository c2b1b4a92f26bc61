// The sealed environment shared by the fixtures that run programs (omb,
// git): nothing of the developer's own environment leaks in except PATH.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel_cli::testing {

// An environment as (name, value) pairs; each name at most once.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// The identity and date of every author and committer: the engine's test
// identity (vz-lib/src/testing/git_env.h), so that both speak of one.
extern const char* const kGitName;
extern const char* const kGitEmail;
// 2024-01-02T03:04:05Z.
extern const long long kGitEpochSeconds;

// "<seconds> +0000", the form git reads from GIT_AUTHOR_DATE.
std::string git_date(long long epoch_seconds);

// PATH (the test process's own), TZ=UTC, LANG=C.UTF-8, and what the engine's
// test support gives a git run: HOME=home, XDG_CONFIG_HOME=config_home,
// GIT_CONFIG_NOSYSTEM=1, GIT_TERMINAL_PROMPT=0, and GIT_AUTHOR_* /
// GIT_COMMITTER_* set to kGitName, kGitEmail and kGitEpochSeconds. Nothing
// else of the test process's environment: no other GIT_* variable, no EMAIL.
EnvList sealed_environment(const std::filesystem::path& home,
                           const std::filesystem::path& config_home);

// Sets `name` to `value`, replacing an earlier entry of that name.
void set_entry(EnvList& env, std::string_view name, std::string value);
// Removes the entry of `name`, if any.
void remove_entry(EnvList& env, std::string_view name);

}  // namespace ombrel_cli::testing
