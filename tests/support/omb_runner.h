// Runs the built omb (OMB_BINARY) the way a user's shell would, but in a
// sealed world: the environment is built from scratch for every run, with
//   PATH                  the test process's own
//   HOME                  home()        (a fresh temp directory)
//   XDG_CONFIG_HOME       config_home() (a separate fresh temp directory, so
//                         tests can tell the two configuration places apart)
//   TZ=UTC  LANG=C.UTF-8
//   OMBREL_CLI_TELEMETRY=off      telemetry switched off
//   OMBREL_CLI_UPDATE_CHECK=off   automatic update checks switched off
//   OMBREL_API_URL, OMBREL_WEB_URL  kUnreachableUrl, a closed loopback port,
//                         so no run can reach the real platform; tests set
//                         them (or OMBREL_API_ENDPOINT) to their own server
//   GIT_CONFIG_NOSYSTEM=1, GIT_TERMINAL_PROMPT=0 and fixed GIT_AUTHOR_* /
//                         GIT_COMMITTER_* names, e-mails and dates (test_env.h)
// and nothing else unless the test adds it. Without a working directory a
// run starts in work_dir(), an empty directory outside any repository. omb
// runs in a session of its own, without a controlling terminal, so nothing
// it does can reach the terminal the tests were started from (interactive
// runs go through start_pty()). It sees itself called "omb" (argv[0]).
//
//   OmbRunner omb;
//   omb.write_config("config.json", config_text);
//   omb.set_env("OMBREL_API_URL", server.base_url());
//   OmbResult r = omb.run({"pr", "list", "--json"});
//   EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
//
//   OmbRunOptions options;
//   options.cwd = repo.path();
//   options.env = {{"NO_COLOR", "1"}};
//   options.unset = {"XDG_CONFIG_HOME"};   // fall back to $HOME/.config
//   omb.run({"diff"}, options);
//
// A run that cannot start omb at all fails the test (ADD_FAILURE) and gives
// an OmbResult with no status. run() and start_pty() may be called from
// several threads at once; set_env() and unset_env() not while runs start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/process.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace ombrel_cli::testing {

// Where omb's platform addresses point unless a test says otherwise.
inline constexpr const char* kUnreachableUrl = "http://127.0.0.1:9";

// The path of the built omb executable.
std::filesystem::path omb_binary();

// What one run of omb gave back.
struct OmbResult {
  std::string stdout_bytes{};
  std::string stderr_bytes{};
  common::ExitStatus status{};

  // The exit code, or -1 when omb died of a signal (or never started).
  int exit_code() const { return status.code.value_or(-1); }
};

// Per-run additions to the runner's environment and surroundings.
struct OmbRunOptions {
  // Variables set for this run (win over the defaults and set_env).
  EnvList env{};
  // Variables left out of this run, defaults included.
  std::vector<std::string> unset{};
  // Working directory; work_dir() when absent.
  std::optional<std::filesystem::path> cwd{};
  // Standard input bytes; /dev/null when absent.
  std::optional<std::string> stdin_bytes{};
};

class OmbRunner {
 public:
  // `binary` is what runs in omb's place: the built omb unless a test of
  // this fixture itself stands another program in.
  explicit OmbRunner(std::filesystem::path binary = omb_binary());
  OmbRunner(const OmbRunner&) = delete;
  OmbRunner& operator=(const OmbRunner&) = delete;

  // HOME of every run.
  std::filesystem::path home() const { return root_.path() / "home"; }
  // XDG_CONFIG_HOME of every run.
  std::filesystem::path config_home() const { return root_.path() / "xdg-config"; }
  // omb's own configuration directory: config_home()/ombrel-cli.
  std::filesystem::path config_dir() const { return config_home() / "ombrel-cli"; }
  // The default working directory of runs (empty, not in a repository).
  std::filesystem::path work_dir() const { return root_.path() / "work"; }

  // Writes a file into config_dir() (e.g. "config.json"); returns its path.
  std::filesystem::path write_config(const std::string& name, std::string_view bytes) const;

  // Sets (or replaces) a variable for every later run of this runner.
  void set_env(std::string name, std::string value);
  // Leaves a variable out of every later run, defaults included.
  void unset_env(const std::string& name);

  // The complete environment a run with `options` gets, as (name, value).
  EnvList environment(const OmbRunOptions& options = {}) const;

  // Runs omb with `args` (raw bytes, any encoding; the program name is added)
  // and waits for it, capturing both output streams.
  OmbResult run(const std::vector<std::string>& args, const OmbRunOptions& options = {}) const;

  // Runs `script` with `shell` -c, "$0" being the path of omb and "$@"
  // `args`, in the surroundings run() gives: for what only a shell sets up,
  // such as a closed descriptor (`exec "$0" "$@" >&-`) or a pipeline.
  OmbResult run_script(const std::string& shell, const std::string& script, const std::vector<std::string>& args = {},
                       const OmbRunOptions& options = {}) const;

  // Starts omb under a pseudo-terminal of `rows` x `cols`, with the same
  // environment plus TERM=xterm-256color (unless TERM is set or unset by
  // the test).
  // options.stdin_bytes is not used: write keys to the driver instead.
  PtyDriver start_pty(const std::vector<std::string>& args, const OmbRunOptions& options = {},
                      unsigned short rows = 24, unsigned short cols = 80) const;

 private:
  OmbResult run_spec(common::ProcessSpec spec, const OmbRunOptions& options) const;

  std::filesystem::path binary_;
  TempDir root_;
  EnvList env_;
  std::vector<std::string> unset_;
};

}  // namespace ombrel_cli::testing
