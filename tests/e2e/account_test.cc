// The account commands end to end: `auth`, `whoami`, `org`, `profile`,
// `ssh-key` and `bot`, the built omb against the local platform server.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process.h"
#include "support/http_server.h"
#include "support/error_line.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// A CLI key of the right form: the prefix and 64 characters.
std::string cli_key(char fill) { return "ombcli_" + std::string(64, fill); }

// Each test gets a fresh local HTTP server and an omb runner that points at it.
class AccountTest : public ::testing::Test {
 protected:
  AccountTest() {
    // The sign-in validation ignores OMBREL_API_URL; OMBREL_API_ENDPOINT
    // reaches it through the --api-endpoint binding, and every other
    // command through the client.
    omb_.set_env("OMBREL_API_ENDPOINT", server_.base_url());
    // The web address set here is what a login saves as webUrl.
    omb_.set_env("OMBREL_WEB_URL", "https://ombrel.test");
  }

  fs::path config_file() const { return omb_.config_dir() / "config.json"; }

  nlohmann::json saved_config() const { return nlohmann::json::parse(read_file(config_file())); }

  // Expects exactly one request. With none, it returns an empty request so the checks after it
  // fail rather than crash.
  HttpRequest only_request() const {
    EXPECT_EQ(server_.request_count(), 1u);
    const auto all = server_.requests();
    return all.empty() ? HttpRequest{} : all.front();
  }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(AccountTest, LoginAtATerminalHidesTheKeyAndSavesIt) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"octo","id":1})"));
  const std::string key = cli_key('k');

  // A pseudo-terminal makes the login prompt and read the key with echo off.
  PtyDriver pty = omb_.start_pty({"auth", "login"});
  ASSERT_TRUE(pty.wait_for_output("CLI Key: ")) << pty.output();
  pty.write(key + "\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();

  const std::string shown = pty.output();
  EXPECT_NE(shown.find("Create a CLI Key from the Settings Page:\r\n  https://ombrel.dev/settings/cli\r\nCLI Key: \r\n"
                       "Welcome, octo. Ombrel CLI is authenticated.\r\n"),
            std::string::npos)
      << shown;
  // The typed key must not appear anywhere in what the terminal showed.
  EXPECT_EQ(shown.find(key), std::string::npos) << "the key was echoed: " << shown;

  const HttpRequest got = only_request();
  EXPECT_EQ(got.target, "/v1/viewer");
  EXPECT_EQ(got.header("Authorization"), "Bearer " + key);

  struct stat info {};
  ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
  // Mode 0600: only the owner can read and write the saved key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const nlohmann::json saved = saved_config();
  EXPECT_EQ(saved["apiKey"], key);
  EXPECT_EQ(saved["apiEndpoint"], server_.base_url());
  EXPECT_EQ(saved["webUrl"], "https://ombrel.test");
  EXPECT_TRUE(saved["platformUrl"].is_null());
}

TEST_F(AccountTest, LoginWithPipedInputUsesTheGivenKeyOnAnEmptyLine) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"username":"octo"})"));
  const std::string key = cli_key('a');
  OmbRunOptions options;
  // The key from the environment has spaces and a newline around it. The saved key (505) is the
  // bare key, so it is trimmed.
  options.env = {{"OMBREL_API_KEY", "  " + key + "\n"}};
  // An empty line at the prompt takes the key from the environment.
  options.stdin_bytes = "\n";
  OmbResult r = omb_.run({"auth", "login"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "Create a CLI Key from the Settings Page:\n  https://ombrel.dev/settings/cli\n"
            "CLI Key (press Enter to use the provided key): Welcome, octo. Ombrel CLI is authenticated.\n");
  EXPECT_EQ(saved_config()["apiKey"], key);

  // A typed line wins over the given key.
  const std::string typed = cli_key('b');
  options.stdin_bytes = typed + "\n";
  r = omb_.run({"auth", "login"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(saved_config()["apiKey"], typed);
}

TEST_F(AccountTest, LoginJsonPrintsTheAccountWithSecretsMasked) {
  server_.answer("GET", "/v1/viewer",
                 HttpResponse::json(R"({"login":"octo","apiKey":"k1","nested":{"Api-Key":"k2","refresh_token":{"a":1},
                                       "author":"me"},"htmlUrl":"https://ombrel.test/o/n/pull/1"})"));
  OmbResult r = omb_.run({"auth", "login", "--json", "--api-key", cli_key('c')});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // apiKey, Api-Key and refresh_token are masked whatever their value, even an object. author and
  // htmlUrl are printed as served.
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes), nlohmann::json::parse(R"({
    "apiKey": "********", "htmlUrl": "https://ombrel.test/o/n/pull/1", "login": "octo",
    "nested": {"Api-Key": "********", "author": "me", "refresh_token": "********"}})"));
}

TEST_F(AccountTest, LoginRefusalsComeBeforeAnyRequest) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"auth", "login", "--json"}, "Invalid arguments: missing --api-key or OMBREL_API_KEY for auth login --json"},
      {{"auth", "login"}, "Invalid arguments: missing CLI Key"},
      {{"auth", "login", "--json", "--api-key", "ombcli_short"},
       "Invalid arguments: CLI Key must look like ombcli_ followed by 64 characters"},
      {{"auth", "login", "--json", "--api-key", "ombcli_" + std::string(32, 'a') + " " + std::string(31, 'a')},
       "Invalid arguments: CLI Key must look like ombcli_ followed by 64 characters"},
  };
  for (const auto& c : cases) {
    OmbResult r = omb_.run(c.args);
    EXPECT_EQ(r.exit_code(), 1) << c.args.size();
    EXPECT_EQ(r.stderr_bytes, error_line(c.error));
  }
  // Every refusal comes before the network and before the settings file.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(AccountTest, AFailedValidationLeavesTheOldFileAsItWas) {
  const std::string before =
      R"({"webUrl": "https://old.test", "apiKey": "ombcli_old", "telemetry": "off", "ai": {"provider": "x"}})";
  omb_.write_config("config.json", before);
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"message":"bad key"})", 401));
  OmbResult r = omb_.run({"auth", "login", "--json", "--api-key", cli_key('d')});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes,
            error_line(R"(CLI Key validation failed using /v1/viewer: GET /v1/viewer failed: HTTP 401: {"message":"bad key"})"));
  // The 401 leaves the old file byte for byte, with its key and other settings.
  EXPECT_EQ(read_file(config_file()), before);
}

TEST_F(AccountTest, AFifoAsTheSettingsFileIsNeverWaitedOn) {
  fs::create_directories(omb_.config_dir());
  // A FIFO blocks whoever opens it for reading until a writer appears, so a CLI that opened it as
  // a plain file would hang the test.
  ASSERT_EQ(::mkfifo(config_file().c_str(), 0600), 0);
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"octo"})"));

  // Readers treat it as an unreadable file: the defaults hold.
  OmbResult r = omb_.run({"auth", "status", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes).at("authenticated"), false);

  // A save cannot keep a copy of it, so nothing replaces it.
  r = omb_.run({"auth", "login", "--json", "--api-key", cli_key('f')});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("failed to keep a copy of unreadable " + config_file().string() +
                                       ": not a regular file"));
  // The FIFO itself is still in place after the refused save.
  EXPECT_TRUE(fs::is_fifo(config_file()));
}

TEST_F(AccountTest, EveryUnreadableSettingsFileSavedOverLeavesItsOwnBackup) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"octo"})"));
  const fs::path first = omb_.config_dir() / "config.json.bak";
  const fs::path second = omb_.config_dir() / "config.json.bak.1";
  // The first unreadable file is kept as .bak. The second finds .bak taken and goes to .bak.1.
  for (const auto& [bytes, backup] : {std::pair{"{\"apiKey\": 1,", first}, std::pair{"[broken", second}}) {
    omb_.write_config("config.json", bytes);
    OmbResult r = omb_.run({"auth", "login", "--json", "--api-key", cli_key('b')});
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_NE(r.stderr_bytes.find("its old content was saved to " + backup.string() + "\n"), std::string::npos)
        << r.stderr_bytes;
    EXPECT_EQ(read_file(backup), bytes);
  }
  // The second save did not overwrite the first backup.
  EXPECT_EQ(read_file(first), "{\"apiKey\": 1,");
}

TEST_F(AccountTest, KilledSavesLeaveNothingBesideTheSettingsFile) {
  // When the validation of each key was answered: the save follows at once.
  std::mutex mutex;
  std::condition_variable answered_cv;
  std::map<std::string, std::chrono::steady_clock::time_point> answered;
  // The handler records when each key's validation was answered, keyed by the Authorization value
  // after "Bearer ".
  server_.handle_prefix("/v1/viewer", [&](const HttpRequest& request) {
    const std::lock_guard lock(mutex);
    answered[request.header("Authorization").value_or("").substr(std::string_view("Bearer ").size())] =
        std::chrono::steady_clock::now();
    answered_cv.notify_all();
    return HttpResponse::json(R"({"login":"octo"})");
  });
  // Keys have the right form and differ per login. For example, round 3 and login 12 give the
  // prefix, then 0312, then 60 k's: 64 characters after the prefix.
  const auto key = [](int round, int i) { return fmt::format("ombcli_{:02}{:02}{}", round, i, std::string(60, 'k')); };
  const auto login = [&](const std::string& api_key) {
    OmbResult r = omb_.run({"auth", "login", "--json", "--api-key", api_key});
    EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  };
  const auto names_in_config_dir = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(omb_.config_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // A first whole save, so a settings file exists before the rounds start.
  login(cli_key('a'));
  std::set<std::string> saved_keys = {cli_key('a')};

  // Rounds of twenty logins at once, fifteen of them killed: the first
  // seven at 20 to 200 ms from the start (starting, validating, saving), the
  // others 0 to 15 ms after their key's validation was answered (saving).
  constexpr int kRounds = 10;
  constexpr int kLogins = 20;
  constexpr int kKilled = 15;
  constexpr int kKilledFromStart = 7;
  // A fixed seed gives the same kill delays on every run.
  std::mt19937 random(49);
  std::uniform_int_distribution<int> from_start_ms(20, 200);
  std::uniform_int_distribution<int> from_answer_ms(0, 15);
  common::ProcessSpec spec;
  spec.program = omb_binary();
  spec.cwd = omb_.work_dir();
  spec.clear_env = true;
  spec.env_set = omb_.environment();
  spec.new_session = true;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<common::StartedChild> children;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kLogins; ++i) {
      spec.argv = {"omb", "auth", "login", "--json", "--api-key", key(round, i)};
      // Every key of the round is allowed before any child ends, since any of them, killed or not,
      // may be the last whole save.
      saved_keys.insert(spec.argv.back());
      auto child = common::start_with_piped_output(spec);
      ASSERT_TRUE(child) << child.error().message();
      children.push_back(std::move(*child));
    }
    std::vector<std::thread> killers;
    for (int i = 0; i < kKilled; ++i) {
      // Logins 0 to 6 die 20 to 200 ms after the round starts, and logins 7 to 14 die 0 to 15 ms
      // after their answer. Logins 15 to 19 run to the end.
      const int delay = i < kKilledFromStart ? from_start_ms(random) : from_answer_ms(random);
      killers.emplace_back([&, i, delay] {
        auto at = started + std::chrono::milliseconds(delay);
        if (i >= kKilledFromStart) {
          // A login that never gets its answer is killed all the same.
          std::unique_lock lock(mutex);
          const std::string mine = key(round, i);
          // Waits up to 30 s for this key's answer; without one, the kill delay counts from now.
          answered_cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered.contains(mine); });
          at = (answered.contains(mine) ? answered[mine] : std::chrono::steady_clock::now()) +
               std::chrono::milliseconds(delay);
        }
        std::this_thread::sleep_until(at);
        EXPECT_TRUE(children[static_cast<size_t>(i)].start_kill());
      });
    }
    for (std::thread& killer : killers) killer.join();
    // Waits for all twenty children, including the five that were not killed.
    for (common::StartedChild& child : children) ASSERT_TRUE(child.wait());

    // Whatever was killed where, the file is one whole save.
    const nlohmann::json saved = saved_config();
    // The file parses and holds a key from some login, so no killed save left a partial file.
    EXPECT_TRUE(saved_keys.contains(saved.at("apiKey").get<std::string>())) << saved.dump();
    // The next save leaves the file alone in its directory, private.
    login(cli_key('z'));
    EXPECT_EQ(saved_config().at("apiKey"), cli_key('z'));
    // After the next full save, only config.json remains: no temporary file or backup from a
    // killed save.
    EXPECT_EQ(names_in_config_dir(), std::vector<std::string>{"config.json"});
    struct stat st {};
    ASSERT_EQ(::stat(config_file().c_str(), &st), 0);
    // The 07777 mask checks the special bits too: only the owner's read and write are set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    saved_keys.insert(cli_key('z'));
  }
}

TEST_F(AccountTest, StatusReportsTheCredentialAndTheAccount) {
  omb_.write_config("config.json", R"({"apiKey": "ombcli_saved"})");
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"octo","isAdmin":true})"));
  OmbResult r = omb_.run({"auth", "status", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Keys are printed in sorted order, and admin follows the account's isAdmin.
  EXPECT_EQ(r.stdout_bytes, "{\n  \"admin\": true,\n  \"apiEndpoint\": \"" + server_.base_url() +
                                "\",\n  \"authenticated\": true,\n  \"source\": \"config\",\n  \"viewer\": {\n"
                                "    \"isAdmin\": true,\n    \"login\": \"octo\"\n  },\n"
                                "  \"webUrl\": \"https://ombrel.test\"\n}\n");
  EXPECT_EQ(only_request().header("Authorization"), "Bearer ombcli_saved");

  // A revoked key: still authenticated, no account, and no error.
  server_.answer("GET", "/v1/viewer", HttpResponse::text("revoked", 401));
  // The bot token in the environment is used ahead of the saved key, and source names it.
  r = omb_.run({"auth", "status", "--json"}, {.env = {{"OMBREL_BOT_TOKEN", "bot-token"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  const nlohmann::json status = nlohmann::json::parse(r.stdout_bytes);
  EXPECT_EQ(status["source"], "OMBREL_BOT_TOKEN");
  // A key the server refuses still counts as authenticated: a credential is present, but there is
  // no account.
  EXPECT_EQ(status["authenticated"], true);
  EXPECT_TRUE(status["viewer"].is_null());
  EXPECT_EQ(status["admin"], false);
}

TEST_F(AccountTest, TokenIsMaskedUnlessShown) {
  const std::string key = cli_key('e');
  omb_.write_config("config.json", R"({"apiKey": ")" + key + R"("})");
  OmbResult r = omb_.run({"auth", "token", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The mask keeps the first 6 and last 4 characters of the key.
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"authenticated\": true,\n  \"source\": \"config\",\n  \"token\": \"ombcli...eeee\"\n}\n");
  EXPECT_EQ(r.stdout_bytes.find(key), std::string::npos);

  r = omb_.run({"auth", "token", "--show", "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["token"], key);

  r = omb_.run({"auth", "token", "--json"}, {.env = {{"OMBREL_API_KEY", "0123456789"}}});
  // The 10-character token 0123456789 is masked whole as 8 stars rather than showing ends.
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["token"], "********");

  fs::remove(config_file());
  r = omb_.run({"auth", "token", "--show", "--json"});
  EXPECT_EQ(r.stdout_bytes, "{\n  \"authenticated\": false,\n  \"source\": null,\n  \"token\": null\n}\n");
  // The token command never contacts the server.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AccountTest, LogoutTakesOutTheKeyAndKeepsOtherSettings) {
  omb_.write_config("config.json", R"({"webUrl": "https://w.test", "apiEndpoint": "https://a.test",
      "apiKey": "ombcli_saved", "ai": {"provider": "local", "tokens": {"x": "y"}}, "telemetry": "off"})");
  OmbResult r = omb_.run({"auth", "logout", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"ok\": true,\n  \"removed\": true\n}\n");
  const nlohmann::json kept = saved_config();
  // Logout removes the key and the endpoint and web addresses, and keeps ai and telemetry as they
  // were.
  EXPECT_TRUE(kept["apiKey"].is_null());
  EXPECT_TRUE(kept["apiEndpoint"].is_null());
  EXPECT_TRUE(kept["webUrl"].is_null());
  EXPECT_EQ(kept["ai"]["provider"], "local");
  EXPECT_EQ(kept["ai"]["tokens"]["x"], "y");
  EXPECT_EQ(kept["telemetry"], "off");

  const std::string after_first = read_file(config_file());
  r = omb_.run({"auth", "logout", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"ok\": true,\n  \"removed\": false\n}\n");
  // With no key left, a second logout reports nothing removed and leaves the file byte for byte.
  EXPECT_EQ(read_file(config_file()), after_first);
}

TEST_F(AccountTest, LogoutDeletesAFileThatHeldOnlyTheLogin) {
  omb_.write_config("config.json", R"({"webUrl": "https://w.test", "apiEndpoint": "https://a.test",
      "platformUrl": null, "apiKey": "ombcli_saved"})");
  OmbResult r = omb_.run({"auth", "logout", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["removed"], true);
  // A file holding only login fields (a null platformUrl counts as one) is deleted rather than
  // saved empty.
  EXPECT_FALSE(fs::exists(config_file()));

  r = omb_.run({"auth", "logout", "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["removed"], false);

  // An unreadable file may hold a key: it goes whole.
  omb_.write_config("config.json", "{not json");
  r = omb_.run({"auth", "logout", "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["removed"], true);
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(AccountTest, WhoamiPrintsTheAccount) {
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"octo"})"));
  OmbResult r = omb_.run({"whoami", "--json"}, {.env = {{"OMBREL_API_KEY", "k"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"login\": \"octo\"\n}\n");
  EXPECT_EQ(only_request().header("Authorization"), "Bearer k");

  server_.answer("GET", "/v1/viewer", HttpResponse::text("", 401));
  r = omb_.run({"whoami", "--json"});
  EXPECT_EQ(r.exit_code(), 1);
  // An empty error body adds nothing after the status, unlike the 401 with a body in the
  // validation test.
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/viewer failed: HTTP 401"));
}

// One request per command: what goes out, and the printed answer.
TEST_F(AccountTest, OneRequestCommands) {
  const struct {
    std::vector<std::string> args;
    std::string method;
    std::string target;
    std::string body;  // "" for none
  } cases[] = {
      {{"org", "list"}, "GET", "/v1/organizations", ""},
      {{"org", "view", "devteam"}, "GET", "/v1/orgs/devteam", ""},
      {{"org", "members", "devteam", "--page", "1", "--per-page", "50"}, "GET",
       "/v1/orgs/devteam/members?page=1&per_page=50", ""},
      {{"org", "members", "devteam", "--per-page", "10", "--limit", "5", "--cursor", "c"}, "GET",
       "/v1/orgs/devteam/members?per_page=10", ""},
      {{"profile", "view", "octo"}, "GET", "/v1/profiles/octo", ""},
      {{"profile", "follow", "octo"}, "POST", "/v1/profiles/octo/follow", R"({"following":true})"},
      {{"ssh-key", "list", "--limit", "5"}, "GET", "/v1/ssh-keys?per_page=5", ""},
      {{"ssh-key", "list", "--page", "2"}, "GET", "/v1/ssh-keys?page=2", ""},
      {{"ssh-key", "list", "--cursor", "X"}, "GET", "/v1/ssh-keys", ""},
      {{"ssh-key", "add", "laptop", "ssh-ed25519 AAAAC3 me@host"}, "POST", "/v1/ssh-keys",
       R"({"key":"ssh-ed25519 AAAAC3 me@host","title":"laptop"})"},
      {{"ssh-key", "delete", "42"}, "DELETE", "/v1/ssh-keys/42", ""},
      {{"bot", "list"}, "GET", "/v1/bots", ""},
  };
  server_.set_default(HttpResponse::json(R"({"items":[{"webUrl":"https://ombrel.test/o/n/pull/3"}]})"));
  for (const auto& c : cases) {
    const size_t before = server_.request_count();
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    OmbResult r = omb_.run(args, {.env = {{"OMBREL_API_KEY", "k"}}});
    ASSERT_EQ(r.exit_code(), 0) << c.target << ": " << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes,
              "{\n  \"items\": [\n    {\n      \"webUrl\": \"https://ombrel.test/o/n/pulls/3\"\n    }\n  ]\n}\n");
    ASSERT_EQ(server_.request_count(), before + 1);
    const HttpRequest got = server_.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.body, c.body) << c.target;
    EXPECT_EQ(got.header("Authorization"), "Bearer k");
  }
}

TEST_F(AccountTest, AnEmptyAnswerPrintsNull) {
  server_.answer("DELETE", "/v1/ssh-keys/7", HttpResponse::text("", 204));
  OmbResult r = omb_.run({"ssh-key", "delete", "7", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "null\n");
}

TEST_F(AccountTest, HumanOutputGoesThroughTheRenderer) {
  server_.answer("GET", "/v1/orgs/devteam", HttpResponse::json(R"({"name":"Dev Team","login":"devteam"})"));
  OmbResult r = omb_.run({"org", "view", "devteam"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("Details"), std::string::npos) << r.stdout_bytes;
  EXPECT_NE(r.stdout_bytes.find("Dev Team"), std::string::npos) << r.stdout_bytes;
}

// A typed id is one path segment: it can neither climb to another endpoint
// nor add a query.
TEST_F(AccountTest, TypedIdsStayInTheirPathSegment) {
  server_.set_default(HttpResponse::json("{}"));
  const struct {
    std::vector<std::string> args;
    std::string target;
  } sent[] = {
      {{"org", "view", "../x"}, "/v1/orgs/..%2Fx"},
      {{"org", "members", "a?b=1"}, "/v1/orgs/a%3Fb%3D1/members"},
      {{"profile", "view", "o#frag"}, "/v1/profiles/o%23frag"},
      {{"profile", "follow", "../../admin"}, "/v1/profiles/..%2F..%2Fadmin/follow"},
      {{"ssh-key", "delete", "1?y"}, "/v1/ssh-keys/1%3Fy"},
      {{"ssh-key", "delete", "%2e%2e"}, "/v1/ssh-keys/%252e%252e"},
  };
  for (const auto& c : sent) {
    const size_t before = server_.request_count();
    OmbResult r = omb_.run(c.args);
    ASSERT_EQ(r.exit_code(), 0) << c.target << ": " << r.stderr_bytes;
    ASSERT_EQ(server_.request_count(), before + 1);
    EXPECT_EQ(server_.requests().back().target, c.target);
  }

  // The ids "..", "." and the empty string are refused before any request.
  const std::vector<std::string> refused[] = {
      {"org", "view", ".."}, {"org", "members", "."}, {"profile", "view", ""}, {"ssh-key", "delete", ".."}};
  const size_t before = server_.request_count();
  for (const auto& args : refused) {
    OmbResult r = omb_.run(args);
    EXPECT_EQ(r.exit_code(), 1) << args[2];
    // rfind at position 0 checks that stderr starts with the error prefix and "Invalid arguments:
    // ".
    EXPECT_EQ(r.stderr_bytes.rfind(std::string(kErrorPrefix) + "Invalid arguments: ", 0), 0u) << r.stderr_bytes;
  }
  EXPECT_EQ(server_.request_count(), before);
}

}  // namespace
}  // namespace ombrel_cli::testing
