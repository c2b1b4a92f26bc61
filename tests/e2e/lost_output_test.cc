// Output that cannot be written, and standard descriptors the caller left
// closed, end to end: the built omb with its streams on /dev/full, on a pipe
// nobody reads, or closed, against the local platform server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process.h"
#include "common/unique_fd.h"
#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNoSpace = error_line("No space left on device (os error 28)");

common::UniqueFd open_or_fail(const char* path, int flags) {
  common::UniqueFd fd(::open(path, flags | O_CLOEXEC));
  EXPECT_TRUE(fd.open()) << path;
  return fd;
}

// How a run of omb with streams chosen by the test ended.
struct Ended {
  int status = -1;
  std::string stderr_bytes{};
};

class LostOutputTest : public ::testing::Test {
 protected:
  LostOutputTest() {
    // One answer serves every command: an object each renders, with a log
    // text for `ci logs` and the running version for the registry.
    server_.set_default(HttpResponse::json(
        R"({"login": "octo", "name": "Octo", "number": 77, "stdout": "log line\n", "version": "1.1.7"})"));
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    omb_.set_env("OMBREL_UPDATE_NPM_REGISTRY_URL", server_.base_url());
    omb_.set_env("OMBREL_UPDATE_PYPI_URL", server_.base_url());
  }

  // Runs omb with `args`, its standard output on `out` and its standard
  // error on `err`, or on a file whose bytes come back when `err` is -1.
  Ended run_with(const std::vector<std::string>& args, int out, int err = -1) const {
    TempDir dir;
    const fs::path err_file = dir / "stderr";
    common::UniqueFd captured;
    if (err < 0) {
      captured = common::UniqueFd(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      err = captured.get();
    }
    common::UniqueFd in = open_or_fail("/dev/null", O_RDONLY);
    common::ProcessSpec spec;
    spec.argv = {omb_binary().string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.clear_env = true;
    spec.env_set = omb_.environment();
    spec.cwd = omb_.work_dir();
    spec.new_session = true;
    auto pid = common::spawn_with_stdio(spec, {.in = in.get(), .out = out, .err = err});
    if (!pid) {
      ADD_FAILURE() << pid.error().message();
      return {};
    }
    auto status = common::wait_for_exit(*pid);
    Ended ended{.status = status ? status->code.value_or(-1) : -1};
    if (captured.open()) ended.stderr_bytes = read_file(err_file);
    return ended;
  }

  HttpServer server_;
  OmbRunner omb_;
};

// Every command that prints, with or without the platform.
const std::vector<std::vector<std::string>> kPrinting = {
    {"whoami"},
    {"api", "/v1/anything"},
    {"status"},
    {"repo", "list"},
    {"issue", "list", "-R", "acme/widgets"},
    {"pr", "list", "-R", "acme/widgets"},
    {"pr", "view", "77", "-R", "acme/widgets"},
    {"org", "list"},
    {"auth", "status"},
    {"auth", "token"},
    {"ci", "logs", "77"},
    {"version", "check"},
    {"version"},
    {"about"},
    {"skill", "install", "--agent", "codex-cli", "--scope", "global"},
    {"--help"},
    {"help"},
    {"pr", "--help"},
    {"--version"},
};

std::string words(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
  return joined;
}

TEST_F(LostOutputTest, AFullDiskFailsEveryCommandThatPrints) {
  common::UniqueFd full = open_or_fail("/dev/full", O_WRONLY);
  for (const auto& args : kPrinting) {
    SCOPED_TRACE(words(args));
    const Ended ended = run_with(args, full.get());
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.stderr_bytes, kNoSpace);
  }
}

// A reader that left before anything was written: every write is EPIPE,
// which is no failure of the command.
TEST_F(LostOutputTest, APipeWhoseReaderHasGoneEndsQuietly) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  common::UniqueFd read_end(ends[0]);
  common::UniqueFd write_end(ends[1]);
  read_end = common::UniqueFd();
  for (const auto& args : kPrinting) {
    SCOPED_TRACE(words(args));
    const Ended ended = run_with(args, write_end.get());
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.stderr_bytes, "");
  }
}

// What a command writes on standard error is its output too.
TEST_F(LostOutputTest, AFullDiskUnderStandardErrorFailsTheCommand) {
  server_.set_default(HttpResponse::json(R"({"stdout": "out\n", "stderr": "err\n"})"));
  common::UniqueFd null = open_or_fail("/dev/null", O_WRONLY);
  common::UniqueFd full = open_or_fail("/dev/full", O_WRONLY);
  EXPECT_EQ(run_with({"ci", "logs", "77"}, null.get(), full.get()).status, 1);
  EXPECT_EQ(run_with({"ci", "logs", "77"}, null.get(), null.get()).status, 0);
}

// A warning that cannot be written is lost output as well, whichever write
// dropped it: the viewer's warning about an unknown theme, which it writes
// before it opens.
TEST_F(LostOutputTest, AWarningThatCannotBeWrittenFailsTheCommand) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  for (const auto& [sink, status] : {std::pair{"/dev/null", 0}, std::pair{"/dev/full", 1}}) {
    SCOPED_TRACE(sink);
    PtySpec spec;
    spec.argv = {"/bin/sh", "-c", "exec \"$0\" diff 2>" + std::string(sink), omb_binary().string()};
    spec.env = omb_.environment({.env = {{"TERM", "xterm-256color"}, {"OMBREL_CLI_THEME", "nowhere"}}});
    spec.cwd = repo.path();
    PtyDriver pty(spec);
    ASSERT_TRUE(pty.wait_for_output("a.txt")) << pty.output();
    pty.write("q");
    auto ended = pty.wait_for_exit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, status) << pty.output();
  }
}

// Runs omb with `args` and `redirection` applied to it (">&-" closes its
// standard output).
OmbResult run_redirected(const OmbRunner& omb, const std::vector<std::string>& args, const std::string& redirection) {
  return omb.run_script("/bin/sh", "exec \"$0\" \"$@\" " + redirection, args);
}

// The package manager `version update` runs inherits omb's standard
// descriptors: it tells what omb held in the place of the closed one.
TEST_F(LostOutputTest, AClosedStandardDescriptorIsDevNullForTheWholeRun) {
  TempDir bin;
  const fs::path npm = bin.write("npm",
                                 "#!/bin/sh\n"
                                 "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                 "echo \"$fds\" > \"$0.fds\"\n");
  ::chmod(npm.c_str(), 0755);
  const char* path = std::getenv("PATH");
  omb_.set_env("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  server_.set_default(HttpResponse::json(R"({"name": "@ombrel/ombrel-cli", "version": "9.0.0"})"));

  const struct {
    int fd;
    const char* redirection;
  } cases[] = {{0, "<&-"}, {1, ">&-"}, {2, "2>&-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection);
    fs::remove(bin / "npm.fds");
    const OmbResult out = run_redirected(omb_, {"version", "update"}, c.redirection);
    EXPECT_EQ(out.exit_code(), 0) << out.stderr_bytes;
    const std::string fds = read_file(bin / "npm.fds");
    std::vector<std::string> targets;
    for (size_t at = 0, end; (end = fds.find('\n', at)) != std::string::npos; at = end + 1) {
      targets.push_back(fds.substr(at, end - at));
    }
    ASSERT_EQ(targets.size(), 3u) << fds;
    EXPECT_EQ(targets[c.fd], "/dev/null") << fds;
    if (c.fd != 2) {
      EXPECT_EQ(out.stderr_bytes, "");
    }
  }
}

// Without /dev/null in its place, the first socket the HTTP library made
// would take number 1 and receive the logs, more than its buffer holds.
TEST_F(LostOutputTest, LogsWithStandardOutputClosedGoNowhere) {
  server_.set_default(HttpResponse::json(nlohmann::json({{"stdout", std::string(1 << 20, 'x')}}).dump()));
  const OmbResult out = run_redirected(omb_, {"ci", "logs", "77"}, ">&-");
  EXPECT_EQ(out.exit_code(), 0);
  EXPECT_EQ(out.stderr_bytes, "");
}

// An update with nowhere to print does its work, as with >/dev/null, and
// does not fail after it.
TEST_F(LostOutputTest, SkillUpdateWithStandardOutputClosedIsAsWithDevNull) {
  omb_.set_env("OMBREL_SKILL_ARCHIVE_URL", server_.base_url() + "/main.zip");
  const std::string skill = "---\nname: ombrel-cli\nmetadata:\n  version: 9.0.0\n---\nnew body\n";
  server_.answer("GET", "/main.zip", HttpResponse{200, {}, make_zip({{"p/skills/ombrel-cli/SKILL.md", skill}})});
  const fs::path installed = omb_.home() / ".codex/skills/ombrel-cli/SKILL.md";
  const std::vector<std::string> install = {"skill", "install", "--agent", "codex-cli", "--scope", "global"};
  const std::vector<std::string> update = {"skill", "update", "--agent", "codex-cli", "--scope", "global"};
  for (const char* redirection : {">/dev/null", ">&-"}) {
    SCOPED_TRACE(redirection);
    ASSERT_EQ(omb_.run(install).exit_code(), 0);
    ASSERT_NE(read_file(installed), skill);
    const OmbResult out = run_redirected(omb_, update, redirection);
    EXPECT_EQ(out.exit_code(), 0);
    EXPECT_EQ(out.stderr_bytes, "");
    EXPECT_EQ(read_file(installed), skill);
    ASSERT_EQ(omb_.run({"skill", "uninstall"}).exit_code(), 0);
  }
}

}  // namespace
}  // namespace ombrel_cli::testing
