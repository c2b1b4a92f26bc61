// `omb version check|update` and the update notice end to end: a loopback
// registry and fake npm, uv and brew programs first on the PATH.
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

constexpr const char* kNpmPath = "/@ombrel%2Fombrel-cli/latest";

class VersionUpdateTest : public ::testing::Test {
 protected:
  VersionUpdateTest() {
    std::filesystem::create_directories(bin_.path());
    const char* path = std::getenv("PATH");
    omb_.set_env("PATH", bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    omb_.set_env("OMBREL_UPDATE_NPM_REGISTRY_URL", server_.base_url());
    omb_.set_env("OMBREL_UPDATE_PYPI_URL", server_.base_url());
    fake("npm", "echo \"npm $*\" >> \"$0.log\"\necho installed\nexit 0\n");
  }

  // A fake program on the PATH running `script` under /bin/sh.
  void fake(const std::string& name, const std::string& script) {
    const auto file = bin_.write(name, "#!/bin/sh\n" + script);
    ::chmod(file.c_str(), 0755);
  }

  std::string fake_log(const std::string& name) const {
    return read_regular_file(bin_.path() / (name + ".log")).value_or("");
  }

  void latest(const char* version) {
    server_.answer("GET", kNpmPath, HttpResponse::json(std::string(R"({"name":"@ombrel/ombrel-cli","version":")") + version + "\"}"));
  }

  void write_cache(const char* version, long long age) {
    const long long now = static_cast<long long>(std::time(nullptr));
    omb_.write_config("version.json", std::string(R"({"latest_version":")") + version + R"(","checked_at":)" +
                                          std::to_string(now - age) +
                                          R"(,"registry_type":"npmjs","package_name":"@ombrel/ombrel-cli"})");
  }

  TempDir bin_;
  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(VersionUpdateTest, CheckJsonAsksTheRegistryAndWritesTheCache) {
  latest("1.2.0");
  OmbResult r = omb_.run({"version", "check", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "{\n"
            "  \"current_version\": \"1.1.7\",\n"
            "  \"latest_version\": \"1.2.0\",\n"
            "  \"ok\": true,\n"
            "  \"package_manager\": \"local\",\n"
            "  \"package_name\": \"@ombrel/ombrel-cli\",\n"
            "  \"registry_type\": \"npmjs\",\n"
            "  \"update_available\": true,\n"
            "  \"update_command\": \"npm install -g @ombrel/ombrel-cli\",\n"
            "  \"update_package_manager\": \"npm\"\n"
            "}\n");
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, kNpmPath);
  EXPECT_EQ(server_.requests()[0].header("user-agent"), "ombrel-cli/v1.1.7");

  auto cache = read_regular_file(omb_.config_dir() / "version.json");
  ASSERT_TRUE(cache);
  EXPECT_TRUE(std::regex_match(*cache, std::regex(R"(\{"latest_version":"1\.2\.0","checked_at":[0-9]+,"registry_type":"npmjs","package_name":"@ombrel/ombrel-cli"\})")))
      << *cache;
}

TEST_F(VersionUpdateTest, CheckWithoutJson) {
  latest("1.1.7");
  OmbResult r = omb_.run({"version", "check"});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.stdout_bytes, "Ombrel CLI is up to date (1.1.7).\n");

  latest("1.2.0");
  r = omb_.run({"version", "check"}, {.env = {{"NO_COLOR", "1"}}});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_NE(r.stdout_bytes.find("\u2502     Run `omb version update` to update.     \u2502\n"), std::string::npos)
      << r.stdout_bytes;
  EXPECT_TRUE(r.stdout_bytes.starts_with("\u256d")) << r.stdout_bytes;
}

TEST_F(VersionUpdateTest, CheckFailureInJson) {
  server_.answer("GET", kNpmPath, HttpResponse::json(R"({"version":"banana"})"));
  OmbResult r = omb_.run({"version", "check", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_TRUE(r.stdout_bytes.starts_with("{\n  \"error\": \"package registry returned invalid version `banana`: ")) << r.stdout_bytes;
  EXPECT_TRUE(r.stdout_bytes.ends_with("\",\n  \"ok\": false\n}\n")) << r.stdout_bytes;
  EXPECT_TRUE(r.stderr_bytes.starts_with(std::string(kErrorPrefix) + "package registry returned invalid version"));
  EXPECT_FALSE(std::filesystem::exists(omb_.config_dir() / "version.json"));
}

TEST_F(VersionUpdateTest, NoticeAfterHelpFromTheCacheThenAfterADayFromTheRegistry) {
  omb_.unset_env("OMBREL_CLI_UPDATE_CHECK");
  latest("1.3.0");
  write_cache("1.2.0", 0);
  OmbResult r = omb_.run({"--help"}, {.env = {{"NO_COLOR", "1"}}});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_NE(r.stdout_bytes.find("\n\n\u256d"), std::string::npos) << r.stdout_bytes;
  EXPECT_NE(r.stdout_bytes.find("Update available! 1.1.7 -> 1.2.0"), std::string::npos);
  EXPECT_TRUE(r.stdout_bytes.ends_with("\u256f\n"));
  EXPECT_EQ(server_.request_count(), 0u);

  write_cache("1.2.0", 86401);
  r = omb_.run({"--help"}, {.env = {{"NO_COLOR", "1"}}});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_NE(r.stdout_bytes.find("Update available! 1.1.7 -> 1.3.0"), std::string::npos) << r.stdout_bytes;

  // A mistyped command asks for no check; checks switched off show nothing.
  r = omb_.run({"--help"}, {.env = {{"OMBREL_CLI_UPDATE_CHECK", "Off"}}});
  EXPECT_EQ(r.stdout_bytes.find("Update available"), std::string::npos);
}

TEST_F(VersionUpdateTest, UvAskPyPi) {
  server_.answer("GET", "/pypi/ombrel-cli/json", HttpResponse::json(R"({"info":{"version":"1.4.0rc2"}})"));
  OmbResult r = omb_.run({"version", "check", "--json"}, {.env = {{"OMBREL_MANAGED_BY_UV", "1"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("\"latest_version\": \"1.4.0-rc.2\""), std::string::npos) << r.stdout_bytes;
  EXPECT_NE(r.stdout_bytes.find("\"update_command\": \"uv tool install --force ombrel-cli@latest\""), std::string::npos);
  EXPECT_NE(r.stdout_bytes.find("\"registry_type\": \"pypi\""), std::string::npos);
}

TEST_F(VersionUpdateTest, BrewInfoAndItsTimeLimit) {
  fake("brew", "echo \"$HOMEBREW_NO_ASK brew $*\" >> \"$0.log\"\n"
               "echo '{\"formulae\":[{\"versions\":{\"stable\":\"2.0.0\"}}]}'\n");
  OmbResult r = omb_.run({"version", "check", "--json"}, {.env = {{"OMBREL_MANAGED_BY_BREW", "1"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("\"latest_version\": \"2.0.0\""), std::string::npos) << r.stdout_bytes;
  EXPECT_EQ(fake_log("brew"), " brew info --json=v2 ombrel/ombrel-cli/omb\n");
  EXPECT_EQ(server_.request_count(), 0u);

  fake("brew", "echo 'Error: no such formula' >&2\nexit 1\n");
  r = omb_.run({"version", "check"}, {.env = {{"OMBREL_MANAGED_BY_BREW", "1"}}});
  EXPECT_EQ(r.stderr_bytes, error_line("`brew info` failed: Error: no such formula"));

  fake("brew", "exec sleep 30\n");
  r = omb_.run({"version", "check"}, {.env = {{"OMBREL_MANAGED_BY_BREW", "1"}}});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Homebrew update check timed out"));
}

TEST_F(VersionUpdateTest, UpdateJsonWithAFailingPackageManager) {
  latest("1.2.0");
  fake("npm", "echo 'E404 not found'\nexit 1\n");
  OmbResult r = omb_.run({"version", "update", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes,
            "{\n"
            "  \"current_version\": \"1.1.7\",\n"
            "  \"error\": \"E404 not found\",\n"
            "  \"exit_code\": 1,\n"
            "  \"latest_version\": \"1.2.0\",\n"
            "  \"ok\": false,\n"
            "  \"package_manager\": \"local\",\n"
            "  \"package_name\": \"@ombrel/ombrel-cli\",\n"
            "  \"registry_type\": \"npmjs\",\n"
            "  \"update_command\": \"npm install -g @ombrel/ombrel-cli\",\n"
            "  \"update_package_manager\": \"npm\",\n"
            "  \"updated\": false\n"
            "}\n");
  EXPECT_EQ(r.stderr_bytes, error_line("`npm install -g @ombrel/ombrel-cli` failed with status exit status: 1"));
}

TEST_F(VersionUpdateTest, UpdateJsonUpToDate) {
  latest("1.1.7");
  OmbResult r = omb_.run({"version", "update", "--json"});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_NE(r.stdout_bytes.find("\"updated\": false"), std::string::npos) << r.stdout_bytes;
  EXPECT_EQ(fake_log("npm"), "");

  r = omb_.run({"version", "update"});
  EXPECT_EQ(r.stdout_bytes, "Ombrel CLI is already up to date (1.1.7).\n");
}

TEST_F(VersionUpdateTest, UpdateWithoutAQuestionUnderCiOrWithoutATerminal) {
  latest("1.2.0");
  const std::string expected =
      "\u2728\u200AUpdate available! 1.1.7 -> 1.2.0\n"
      "Updating Ombrel CLI via `npm install -g @ombrel/ombrel-cli`...\n"
      "installed\n"
      "\n\U0001F389 Update ran successfully! Please restart Ombrel CLI.\n";
  OmbResult r = omb_.run({"version", "update"}, {.env = {{"CI", "true"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, expected);
  r = omb_.run({"version", "update"}, {.stdin_bytes = "y\n"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, expected);
  EXPECT_EQ(fake_log("npm"), "npm install -g @ombrel/ombrel-cli\nnpm install -g @ombrel/ombrel-cli\n");
}

// The prompt under a pseudo-terminal, inside a shell that prints the
// terminal's modes before and after, so that their restoration shows.
class VersionPromptTest : public VersionUpdateTest {
 protected:
  PtyDriver prompt() {
    latest("1.2.0");
    OmbRunOptions options;
    return PtyDriver(PtySpec{.argv = {"/bin/sh", "-c",
                                      "stty -g; \"$0\" version update; echo \"status=$?\"; stty -g",
                                      omb_binary().string()},
                             .env = environment_with_term(options)});
  }

  EnvList environment_with_term(const OmbRunOptions& options) const {
    EnvList env = omb_.environment(options);
    set_entry(env, "TERM", "xterm-256color");
    return env;
  }

  // The two `stty -g` lines around the run are the same.
  static void expect_modes_restored(const std::string& output) {
    const size_t first_end = output.find("\r\n");
    ASSERT_NE(first_end, std::string::npos);
    const std::string before = output.substr(0, first_end);
    std::string trimmed = output;
    while (trimmed.ends_with("\r\n")) trimmed.resize(trimmed.size() - 2);
    const std::string after = trimmed.substr(trimmed.rfind("\r\n") + 2);
    EXPECT_EQ(before, after) << output;
  }
};

TEST_F(VersionPromptTest, DownThenEnterSkips) {
  PtyDriver pty = prompt();
  ASSERT_TRUE(pty.wait_for_output("Press enter to continue")) << pty.output();
  const size_t drawn = pty.output_size();
  pty.write("\x1b[B");
  ASSERT_TRUE(pty.wait_for_output("\u203a 2. Skip", kPtyTimeout, drawn)) << pty.output();
  pty.write("\r");
  ASSERT_TRUE(pty.wait_for_output("status=0")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  const std::string out = pty.output();
  EXPECT_NE(out.find("Update skipped.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  \u2728\u200AUpdate available! 1.1.7 -> 1.2.0\r\n\r\n"), std::string::npos) << out;
  EXPECT_EQ(fake_log("npm"), "");
  expect_modes_restored(out);
}

TEST_F(VersionPromptTest, TwoTimesTwoRedrawsOnceAndEnterOnUpdateRunsIt) {
  PtyDriver pty = prompt();
  ASSERT_TRUE(pty.wait_for_output("Press enter to continue")) << pty.output();
  const size_t drawn = pty.output_size();
  pty.write("2");
  ASSERT_TRUE(pty.wait_for_output("\u203a 2. Skip", kPtyTimeout, drawn)) << pty.output();
  const size_t skip_drawn = pty.output_size();
  pty.write("2");
  pty.write("1");
  ASSERT_TRUE(pty.wait_for_output("\u203a 1. Update now", kPtyTimeout, skip_drawn)) << pty.output();
  pty.write("\r");
  ASSERT_TRUE(pty.wait_for_output("status=0")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  const std::string out = pty.output();
  // "2" twice and "1" once: two redraws.
  size_t redraws = 0;
  for (size_t at = out.find("\x1b[4A"); at != std::string::npos; at = out.find("\x1b[4A", at + 1)) ++redraws;
  EXPECT_EQ(redraws, 2u) << out;
  EXPECT_NE(out.find("\x1b[4A\x1b[2K  1. Update now (runs `npm install -g @ombrel/ombrel-cli`)\r\n\x1b[2K\u203a 2. Skip\r\n"
                     "\x1b[2K\r\n\x1b[2K  Press enter to continue\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Updating Ombrel CLI via `npm install -g @ombrel/ombrel-cli`..."), std::string::npos);
  EXPECT_NE(out.find("\U0001F389 Update ran successfully! Please restart Ombrel CLI."), std::string::npos);
  EXPECT_EQ(fake_log("npm"), "npm install -g @ombrel/ombrel-cli\n");
  expect_modes_restored(out);
}

TEST_F(VersionPromptTest, ControlCInterrupts) {
  PtyDriver pty = prompt();
  ASSERT_TRUE(pty.wait_for_output("Press enter to continue")) << pty.output();
  // A redraw shows that raw mode is on, so Control+C arrives as a key.
  const size_t drawn = pty.output_size();
  pty.write("2");
  ASSERT_TRUE(pty.wait_for_output("\u203a 2. Skip", kPtyTimeout, drawn)) << pty.output();
  pty.write("\x03");
  ASSERT_TRUE(pty.wait_for_output("status=130")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  EXPECT_EQ(fake_log("npm"), "");
  expect_modes_restored(pty.output());
}

}  // namespace
}  // namespace ombrel_cli::testing
