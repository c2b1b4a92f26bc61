/*
 * Builds every omb run from one temporary tree and a layered environment, then starts it through
 * common::run_captured or a PtyDriver. The constructor creates the home, configuration and work
 * directories under root_. set_env() and unset_env() keep runner-wide changes that environment()
 * applies over the sealed defaults and beneath each run's options. run() and run_script() fill a
 * ProcessSpec and pass it to run_spec(), which supplies the working directory, environment, new
 * session and input. start_pty() builds the same environment plus a TERM default, for a
 * pseudo-terminal.
 */
#include "support/omb_runner.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace ombrel_cli::testing {

namespace fs = std::filesystem;

fs::path omb_binary() { return OMB_BINARY; }

// All three directories exist before any run, so HOME and XDG_CONFIG_HOME name real directories
// and the default working directory can be entered.
OmbRunner::OmbRunner(fs::path binary) : binary_(std::move(binary)), root_("omb-run-") {
  fs::create_directories(home());
  fs::create_directories(config_home());
  fs::create_directories(work_dir());
}

fs::path OmbRunner::write_config(const std::string& name, std::string_view bytes) const {
  fs::path file = config_dir() / name;
  write_file(file, bytes);
  return file;
}

void OmbRunner::set_env(std::string name, std::string value) {
  // Dropping the name from unset_ lets a set after an unset win; otherwise the removal pass in
  // environment() would strip it again.
  std::erase(unset_, name);
  set_entry(env_, name, std::move(value));
}

void OmbRunner::unset_env(const std::string& name) {
  remove_entry(env_, name);
  // Removing the runner-wide value as well keeps env_ and unset_ disjoint, so the order of the two
  // runner passes below never matters.
  unset_.push_back(name);
}

EnvList OmbRunner::environment(const OmbRunOptions& options) const {
  EnvList env = sealed_environment(home(), config_home());
  set_entry(env, "OMBREL_CLI_TELEMETRY", "off");
  set_entry(env, "OMBREL_CLI_UPDATE_CHECK", "off");
  // A test that forgets to point omb at its local server must not reach the
  // real platform: the fallback addresses lead to a closed loopback port.
  set_entry(env, "OMBREL_API_URL", kUnreachableUrl);
  set_entry(env, "OMBREL_WEB_URL", kUnreachableUrl);
  // Layers apply in order and later ones win: defaults, runner sets, runner unsets, run sets, run
  // unsets. So after unset_env("TZ"), options.env = {{"TZ", "X"}} still gives TZ=X, while
  // options.unset removes a name whatever set it.
  for (const auto& [name, value] : env_) set_entry(env, name, value);
  for (const auto& name : unset_) remove_entry(env, name);
  for (const auto& [name, value] : options.env) set_entry(env, name, value);
  for (const auto& name : options.unset) remove_entry(env, name);
  return env;
}

namespace {

// omb sees itself called "omb", as when a shell finds it on PATH.
std::vector<std::string> omb_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"omb"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

// Whatever cwd, environment or input the caller put in `spec` is replaced here, so run() and
// run_script() get identical surroundings.
OmbResult OmbRunner::run_spec(common::ProcessSpec spec, const OmbRunOptions& options) const {
  spec.cwd = options.cwd.value_or(work_dir());
  // clear_env keeps the test process's variables out, and new_session detaches omb from the tests'
  // controlling terminal.
  spec.clear_env = true;
  spec.new_session = true;
  spec.env_set = environment(options);
  spec.stdin_bytes = options.stdin_bytes;
  auto result = common::run_captured(spec);
  // A start failure fails the test but still returns a result; its empty status makes exit_code()
  // give -1.
  if (!result) {
    ADD_FAILURE() << "cannot run " << spec.argv.front() << ": " << result.error().message();
    return OmbResult{};
  }
  return OmbResult{std::move(result->stdout_bytes), std::move(result->stderr_bytes), result->status};
}

OmbResult OmbRunner::run(const std::vector<std::string>& args, const OmbRunOptions& options) const {
  return run_spec({.argv = omb_argv(args), .program = binary_}, options);
}

OmbResult OmbRunner::run_script(const std::string& shell, const std::string& script,
                                const std::vector<std::string>& args, const OmbRunOptions& options) const {
  // The shell sees the script, then the omb path as $0 and `args` as "$@".
  common::ProcessSpec spec{.argv = {shell, "-c", script, binary_.string()}};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  return run_spec(std::move(spec), options);
}

PtyDriver OmbRunner::start_pty(const std::vector<std::string>& args, const OmbRunOptions& options,
                               unsigned short rows, unsigned short cols) const {
  EnvList env = environment(options);
  const bool has_term = std::ranges::any_of(env, [](const auto& e) { return e.first == "TERM"; });
  // An explicit unset also removes TERM from `env`, so has_term alone cannot tell "never set" from
  // "unset on purpose"; without this count the default would come back.
  const bool term_unset = std::ranges::count(options.unset, "TERM") + std::ranges::count(unset_, "TERM") > 0;
  if (!has_term && !term_unset) set_entry(env, "TERM", "xterm-256color");
  PtySpec spec;
  spec.argv = omb_argv(args);
  spec.program = binary_;
  spec.env = std::move(env);
  // PtySpec does not pass through run_spec(), so the cwd default is repeated here, and
  // options.stdin_bytes goes unused.
  spec.cwd = options.cwd.value_or(work_dir());
  spec.rows = rows;
  spec.cols = cols;
  return PtyDriver(spec);
}

}  // namespace ombrel_cli::testing
