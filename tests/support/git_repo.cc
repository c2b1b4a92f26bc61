/*
 * Implements GitRepo on top of common::run_captured. Each git invocation goes through
 * git_result(), which runs in path() with a cleared environment rebuilt from environment(), so
 * author and committer dates come from the repository's own clock. commit() moves that clock on
 * after each commit, which keeps ids the same when the same steps are repeated. git() adds the
 * failure policy on top: a non-zero exit is reported to gtest and then thrown.
 */
#include "support/git_repo.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace ombrel_cli::testing {

namespace fs = std::filesystem;

namespace {

std::string trimmed_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string shown(const std::vector<std::string>& args) {
  std::string text = "git";
  for (const auto& a : args) text += " " + a;
  return text;
}

}  // namespace

GitRepo::GitRepo(GitRepoOptions options) : root_("omb-git-") {
  // Both kinds of repository sit beside home/ inside the temp root, so HOME never lies inside the
  // repository.
  path_ = root_.path() / (options.bare ? "repo.git" : "repo");
  fs::create_directories(home());
  fs::create_directories(path_);
  std::vector<std::string> init{"init", "-q", "-b", options.initial_branch};
  if (options.bare) init.push_back("--bare");
  // The initial branch comes from -b, since the sealed environment gives git no configuration to
  // take it from.
  git(init);
}

EnvList GitRepo::environment() const {
  EnvList env = sealed_environment(home(), home() / ".config");
  set_entry(env, "GIT_AUTHOR_DATE", date());
  set_entry(env, "GIT_COMMITTER_DATE", date());
  // Nothing may wait for an editor that no one will close.
  set_entry(env, "GIT_EDITOR", "true");
  return env;
}

void GitRepo::write(const fs::path& relative, std::string_view bytes) const {
  write_file(path_ / relative, bytes);
}

void GitRepo::remove(const fs::path& relative) const {
  // remove_all returns how many entries it removed, so zero means nothing existed at the path,
  // which becomes an exception instead of passing silently.
  if (fs::remove_all(path_ / relative) == 0) {
    throw std::runtime_error("nothing to remove at " + (path_ / relative).string());
  }
}

void GitRepo::chmod(const fs::path& relative, fs::perms perms) const {
  // replace sets the permission bits exactly as given, while set_executable below adds or clears
  // only the three exec bits.
  fs::permissions(path_ / relative, perms, fs::perm_options::replace);
}

void GitRepo::set_executable(const fs::path& relative, bool executable) const {
  constexpr fs::perms kExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(path_ / relative, kExec, executable ? fs::perm_options::add : fs::perm_options::remove);
}

void GitRepo::symlink(const fs::path& relative, const fs::path& target) const {
  const fs::path link = path_ / relative;
  // Parent directories are made first because create_symlink does not make them; the target is
  // stored as given and need not exist.
  if (link.has_parent_path()) fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

void GitRepo::add(const std::vector<std::string>& paths) const {
  std::vector<std::string> args{"add"};
  if (paths.empty()) {
    // -A stages additions, modifications and deletions across the whole tree; with paths, "--"
    // keeps a path that begins with '-' from being read as an option.
    args.push_back("-A");
  } else {
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  git(args);
}

std::string GitRepo::commit(std::string_view message) {
  git({"commit", "-q", "--no-verify", "-m", std::string(message)});
  // The clock moves only after a successful commit, because git() throws otherwise, so the next
  // commit is dated 60 seconds later.
  advance_clock(60);
  return head();
}

std::string GitRepo::commit_all(std::string_view message) {
  add();
  return commit(message);
}

void GitRepo::branch(std::string_view name, std::string_view start) const {
  git({"branch", "--", std::string(name), std::string(start)});
}

void GitRepo::checkout(std::string_view rev) const { git({"checkout", "-q", std::string(rev)}); }

void GitRepo::tag(std::string_view name, std::string_view target, std::string_view message) const {
  if (message.empty()) {
    git({"tag", "--", std::string(name), std::string(target)});
  } else {
    git({"tag", "-a", "-m", std::string(message), "--", std::string(name), std::string(target)});
  }
}

std::string GitRepo::rev_parse(std::string_view rev) const {
  // --verify requires the name to resolve to one valid object, and --end-of-options keeps a rev
  // that begins with '-' from being read as an option; the trailing newline is stripped.
  return trimmed_line(git({"rev-parse", "--verify", "--end-of-options", std::string(rev)}));
}

std::string GitRepo::date() const { return git_date(clock_); }

void GitRepo::advance_clock(long long seconds) { clock_ += seconds; }

common::CapturedOutput GitRepo::git_result(const std::vector<std::string>& args, std::string_view stdin_bytes) const {
  common::ProcessSpec spec;
  spec.argv = {"git"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = path_;
  spec.clear_env = true;
  spec.new_session = true;
  spec.env_set = environment();
  spec.stdin_bytes = std::string(stdin_bytes);
  auto result = common::run_captured(spec);
  if (!result) {
    // The failure is both recorded and thrown: ADD_FAILURE keeps the message in the test output,
    // and the exception stops a caller that has no output to use.
    ADD_FAILURE() << "cannot run git: " << result.error().message();
    throw std::runtime_error("cannot run git: " + result.error().message());
  }
  return std::move(*result);
}

std::string GitRepo::git(const std::vector<std::string>& args, std::string_view stdin_bytes) const {
  common::CapturedOutput out = git_result(args, stdin_bytes);
  if (!out.status.success()) {
    // The message starts with the whole command, such as "git rev-parse --verify no-such-branch
    // failed", which GitFailureFailsTheTest matches.
    const std::string what = shown(args) + " failed in " + path_.string() + ":\n" + out.stderr_bytes;
    ADD_FAILURE() << what;
    throw std::runtime_error(what);
  }
  return std::move(out.stdout_bytes);
}

}  // namespace ombrel_cli::testing
