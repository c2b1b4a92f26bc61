// `omb clone` end to end: the built omb against the local platform server,
// cloning real repositories: a bare repository on disk named by the
// answer's "cloneUrl", and, under a bot token, the same repository served by
// `git http-backend` behind the test server. A `git` first on PATH records
// its arguments (and, in one test, stands in for git altogether).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/git_http_backend.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// API path of the repository that the owner/name "acme/widgets" resolves to; tests answer it with
// JSON that carries the clone URL fields.
constexpr const char* kRepo = "/v1/repositories/acme/widgets";

class CloneTest : public ::testing::Test {
 protected:
  // The origin is bare with "main" as its first branch. A separate working repository makes two
  // commits and pushes main into it, so the origin's tip holds both README.md and NOTES.md.
  // OMBREL_API_URL points omb at the test server.
  CloneTest() : origin_(GitRepoOptions{.initial_branch = "main", .bare = true}) {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    GitRepo source;
    source.write("README.md", "widgets\n");
    source.commit_all("first");
    source.write("NOTES.md", "more\n");
    source.commit_all("second");
    source.git({"push", "-q", origin_.path().string(), "main"});
    // A recording git, and one that only records.
    write_tool("bin/git", "exec /usr/bin/git \"$@\"\n");
    write_tool("fake/git", "exit 0\n");
  }

  // Writes a shell script that appends its arguments, joined by spaces, as one line of git.log and
  // then runs tail. For example, `git clone -- u copy` logs "clone -- u copy". owner_all sets the
  // mode to owner read, write and execute, so the script can run.
  void write_tool(const std::string& path, const std::string& tail) {
    tools_.write(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tools_.path() / "git.log").string() + "'\n" + tail);
    fs::permissions(tools_.path() / path, fs::perms::owner_all);
  }

  // Puts tools_/tools in front of PATH so that omb finds the chosen git before any other.
  // Test-supplied variables are kept, and "clone" is put before the arguments.
  OmbResult clone(const std::vector<std::string>& args, EnvList env = {}, const char* tools = "bin") {
    OmbRunOptions options;
    env.emplace_back("PATH", (tools_.path() / tools).string() + ":" + std::getenv("PATH"));
    options.env = std::move(env);
    std::vector<std::string> full{"clone"};
    full.insert(full.end(), args.begin(), args.end());
    return omb_.run(full, options);
  }

  // An absent log means git never ran; it reads as "" so tests can assert that.
  std::string git_log() const {
    const fs::path path = tools_.path() / "git.log";
    return fs::exists(path) ? read_file(path) : "";
  }

  HttpServer server_;
  OmbRunner omb_;
  GitRepo origin_;
  // Holds bin/git, fake/git and the git.log both of them append to.
  TempDir tools_;
};

// The URL nested under "repository" is used. --depth 1 reaches git before "--", the URL comes
// after "--" and the target directory comes last. NOTES.md, from the second commit, shows the tip
// was checked out. Only one API request is made.
TEST_F(CloneTest, ClonesTheAnswersUrlShallowIntoTheDirectory) {
  const std::string url = origin_.path().string();
  server_.answer("GET", kRepo, HttpResponse::json(R"({"repository": {"cloneUrl": ")" + url + R"("}})"));
  OmbResult r = clone({"acme/widgets", "copy", "--depth", "1", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"cloneUrl\": \"" + url + "\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(git_log(), "clone --depth 1 -- " + url + " copy\n");
  EXPECT_EQ(read_file(omb_.work_dir() / "copy" / "NOTES.md"), "more\n");
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(CloneTest, ABotTokenReachesGitOnlyThroughItsEnvironment) {
  TempDir served;
  const fs::path bare = served.path() / "acme" / "widgets.git";
  fs::create_directories(bare.parent_path());
  // Copies the origin into served/acme/widgets.git so that the HTTP backend mounted at /git serves
  // it at /git/acme/widgets.git.
  origin_.git({"clone", "-q", "--bare", origin_.path().string(), bare.string()});
  server_.handle_prefix("/git/", git_http_backend(served.path(), "/git", "t0ken"));
  // The answer has only an sshUrl, yet the clone goes over HTTP to the server's /git/ path.
  server_.answer("GET", kRepo, HttpResponse::json(R"({"sshUrl": "git@ombrel.dev:acme/widgets.git"})"));

  // The trailing "/" given in OMBREL_API_URL below must not yield "//git" in this URL. The token
  // is given as " t0ken ", and only the trimmed "t0ken" is accepted by the backend.
  const std::string url = server_.base_url() + "/git/acme/widgets.git";
  OmbResult r = clone({"https://ombrel.dev/acme/widgets", "--json"},
                      {{"OMBREL_BOT_TOKEN", " t0ken "}, {"OMBREL_API_URL", server_.base_url() + "/"}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"cloneUrl\": \"" + url + "\",\n  \"ok\": true\n}\n");
  // The first empty credential.helper clears any helpers already configured. The shell helper then
  // reads the token from OMBREL_GIT_BOT_TOKEN, so git's arguments name the variable but never hold
  // its value.
  EXPECT_EQ(git_log(),
            "-c credential.helper= -c credential.helper=!f() { echo username=x-access-token; "
            "echo password=$OMBREL_GIT_BOT_TOKEN; }; f clone -- " +
                url + "\n");
  EXPECT_EQ(read_file(omb_.work_dir() / "widgets" / "README.md"), "widgets\n");
  for (const std::string& seen : {r.stdout_bytes, r.stderr_bytes, git_log()}) {
    EXPECT_EQ(seen.find("t0ken"), std::string::npos) << seen;
  }
  // git was refused first, then came back with the token.
  const auto asked = server_.requests_to("GET", "/git/acme/widgets.git/info/refs");
  // At least two ref requests: the first has no Authorization header and is refused; the last
  // sends Basic base64("x-access-token:t0ken").
  ASSERT_GE(asked.size(), 2u);
  EXPECT_FALSE(asked.front().header("Authorization"));
  EXPECT_EQ(asked.back().header("Authorization"), "Basic " + base64("x-access-token:t0ken"));
}

// Surrounding whitespace is trimmed, but the host's case is kept as typed. The fake git keeps
// anything from being fetched. The server is never asked.
TEST_F(CloneTest, AnScpStyleAddressOfThePlatformIsClonedAsGiven) {
  OmbResult r = clone({"  git@OMBREL.DEV:acme/widgets.git \n", "--json"}, {}, "fake");
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"cloneUrl\": \"git@OMBREL.DEV:acme/widgets.git\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(git_log(), "clone -- git@OMBREL.DEV:acme/widgets.git\n");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CloneTest, AHostileUrlRunsNothing) {
  // A pre-made target directory lets the test show that none of the refused clones wrote into it.
  fs::create_directories(omb_.work_dir() / "existing");
  // Each answer is paired with the URL expected in the error. The third case reports sshTokenUrl
  // rather than sshUrl, and the fourth shows the user and password replaced by "redacted".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cloneUrl": "--upload-pack=touch pwned"})", "--upload-pack=touch pwned"},
      {R"({"cloneUrl": "ext::sh -c touch% pwned"})", "ext::sh -c touch% pwned"},
      {R"({"sshTokenUrl": "fd::7", "sshUrl": "git@h:a/b"})", "fd::7"},
      {R"({"httpUrl": "file://user:secret@/srv/a.git"})", "file://redacted@/srv/a.git"},
  };
  for (const auto& [answer, shown] : cases) {
    server_.answer("GET", kRepo, HttpResponse::json(answer));
    OmbResult r = clone({"acme/widgets", "existing"});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stderr_bytes, error_line(std::string("repository response has an unsafe clone URL: ") + shown));
  }
  // Across all cases git never ran, the target stayed empty and no "pwned" file appeared.
  EXPECT_EQ(git_log(), "");
  EXPECT_TRUE(fs::is_empty(omb_.work_dir() / "existing"));
  EXPECT_FALSE(fs::exists(omb_.work_dir() / "pwned"));
}

TEST_F(CloneTest, FailuresSayWhatWasMissing) {
  // An answer with only a webUrl has no field usable for cloning.
  server_.answer("GET", kRepo, HttpResponse::json(R"({"webUrl": "https://ombrel.dev/acme/widgets"})"));
  OmbResult r = clone({"acme/widgets"});
  EXPECT_EQ(r.stderr_bytes, error_line("repository response did not include a clone URL"));

  // The scp form must still name OWNER/NAME; a single path part is an argument error.
  r = clone({"git@ombrel.dev:widgets"});
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: expected repository as OWNER/NAME, got widgets"));

  // Here the recording git passes through to real git, which fails. Its output may precede omb's
  // own line, so only the ending is compared.
  server_.answer("GET", kRepo, HttpResponse::json(R"({"cloneUrl": "/nonexistent/widgets.git"})"));
  r = clone({"acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_TRUE(r.stderr_bytes.ends_with(error_line("git clone failed"))) << r.stderr_bytes;
  EXPECT_EQ(git_log(), "clone -- /nonexistent/widgets.git\n");
}

}  // namespace
}  // namespace ombrel_cli::testing
