// Output that cannot be written, end to end: the built omb with its streams
// on /dev/full or on a pipe nobody reads, against the local platform server.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/unique_fd.h"
#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace ombrel_cli::testing
