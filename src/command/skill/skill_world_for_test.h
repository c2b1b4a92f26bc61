// For tests of the skill module: a sealed world for the life of the object:
// fresh HOME, XDG_CONFIG_HOME (so config.json is private) and working
// directory, no agent CLI on PATH, none of the agents' directory variables.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/scoped_env_for_test.h"
#include "support/temp_dir.h"

namespace ombrel_cli::skill {

class SkillWorld {
 public:
  SkillWorld() : old_cwd_(std::filesystem::current_path()) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(work());
    std::filesystem::create_directories(bin());
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_.path() / "xdg").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("PATH", bin().c_str()));
    for (const char* name : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "OPENCODE_CONFIG_DIR", "OMBREL_SKILL_ARCHIVE_URL",
                             "OMBREL_SKILL_URL"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    std::filesystem::current_path(work());
  }
  ~SkillWorld() { std::filesystem::current_path(old_cwd_); }

  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path work() const { return root_.path() / "work"; }
  std::filesystem::path bin() const { return root_.path() / "bin"; }
  std::filesystem::path config_json() const { return root_.path() / "xdg/ombrel-cli/config.json"; }
  void set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  }

 private:
  testing::TempDir root_;
  std::filesystem::path old_cwd_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Every regular file below `dir` with its bytes and mode, and every
// directory with its mode (bytes empty), by relative path.
inline std::map<std::string, std::pair<std::string, unsigned>> tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::pair<std::string, unsigned>> out;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const auto rel = std::filesystem::relative(it->path(), dir).string();
    const auto mode = static_cast<unsigned>(it->status().permissions());
    std::string bytes;
    if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    out[rel] = {bytes, mode};
  }
  return out;
}

// The id of a process that has ended and been reaped: no process runs under
// it (until the system hands it out again, far later).
inline pid_t ended_process_id() {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  int status = 0;
  ::waitpid(ended, &status, 0);
  return ended;
}

// Names in `dir` that begin with ".ombrel-cli-".
inline std::vector<std::string> staging_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = e.path().filename().string();
    if (name.starts_with(".ombrel-cli-")) out.push_back(name);
  }
  return out;
}

}  // namespace ombrel_cli::skill
