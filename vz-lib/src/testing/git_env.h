// How tests keep git, the program and the library, apart from the machine
// they run on: which inherited variables change what git does, the identity
// and date of every test author and committer, the variables a git run by a
// test is given, and the sealing of a test program's own environment (the
// test main does it before any test runs). The client's test support builds
// its child environments on the same pieces.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace vz_lib::testing {

// Environment variables as (name, value) pairs, each name at most once.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The identity of every test author and committer, and the date of those
// that take a fixed one: 2024-01-02T03:04:05Z.
inline constexpr const char* kGitName = "Omb Tester";
inline constexpr const char* kGitEmail = "tester@example.com";
inline constexpr long long kGitEpochSeconds = 1704164645;

// Whether an inherited variable changes what git does: every GIT_* one (the
// repository, work tree, index and object directories, configuration files
// and overrides, identities and dates, namespaces, editors, tracing) and
// EMAIL, git's fallback e-mail. A sealed run has none it did not set itself.
inline bool changes_git(std::string_view name) { return name.starts_with("GIT_") || name == "EMAIL"; }

// Where git looks for the user's configuration (HOME, XDG_CONFIG_HOME), no
// system configuration, and no prompt for credentials.
inline EnvPairs git_config_places(const std::filesystem::path& home, const std::filesystem::path& config_home) {
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", config_home.string()},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_TERMINAL_PROMPT", "0"}};
}

// "<seconds> +0000", the form git reads from GIT_AUTHOR_DATE.
inline std::string git_date(long long epoch_seconds) { return std::to_string(epoch_seconds) + " +0000"; }

// Every author and committer kGitName <kGitEmail> at `epoch_seconds`, as
// git's identity variables (they win over any configuration).
inline EnvPairs git_identity(long long epoch_seconds) {
  const std::string date = git_date(epoch_seconds);
  return {{"GIT_AUTHOR_NAME", kGitName},     {"GIT_AUTHOR_EMAIL", kGitEmail},    {"GIT_AUTHOR_DATE", date},
          {"GIT_COMMITTER_NAME", kGitName}, {"GIT_COMMITTER_EMAIL", kGitEmail}, {"GIT_COMMITTER_DATE", date}};
}

// The home of a sealed test program: a fresh directory for the process's
// lifetime, removed at its end by the process that made it (not by a
// forked child that exits).
class SealedHome {
 public:
  SealedHome() : owner_(::getpid()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~SealedHome() {
    std::error_code ignored;
    if (!path_.empty() && ::getpid() == owner_) std::filesystem::remove_all(path_, ignored);
  }
  SealedHome(const SealedHome&) = delete;
  SealedHome& operator=(const SealedHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  pid_t owner_;
  std::filesystem::path path_;
};

// Seals this process's environment for its tests, and so that of every
// program they start: the variables changes_git names are removed, and
// git_config_places point into an empty home whose .gitconfig gives
// kGitName <kGitEmail> as the user. The identity is configuration, not
// identity variables, so that a test's own `-c user.name=...` still wins;
// dates are git's clock. Calling it again removes what tests set since.
inline void seal_environment() {
  static const SealedHome home;
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (changes_git(name)) inherited.emplace_back(name);
  }
  for (const auto& name : inherited) ::unsetenv(name.c_str());
  std::ofstream(home.path() / ".gitconfig") << "[user]\n\tname = " << kGitName << "\n\temail = " << kGitEmail << "\n";
  for (const auto& [name, value] : git_config_places(home.path(), home.path() / ".config")) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace vz_lib::testing
