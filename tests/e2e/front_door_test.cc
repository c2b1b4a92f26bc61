// The front door of omb, end to end against the built binary: help, version,
// usage errors, aliases, the error line and exit statuses.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// Names which captured stream a case checks; the loop below then requires the other stream to be
// empty.
enum class Stream { Stdout, Stderr };

// One row of the outcome table: the arguments passed to omb, the exit status expected, and which
// stream must hold which text.
struct Case {
  std::vector<std::string> args;
  int status;
  Stream output;         // where the text goes; the other stream stays empty
  const char* contains;  // a text the output must hold
};

TEST(FrontDoor, HelpVersionAndUsageOutcomes) {
  // Help and version exit 0 on standard output; usage errors exit 2 on standard error. "prx", "PR"
  // and "sta" are rejected and echoed back, so names are matched case-sensitively and prefixes are
  // not expanded. "pr" alone and "pr --version" are usage errors too.
  const Case cases[] = {
      {{}, 2, Stream::Stderr, "Usage:"},
      {{"--help"}, 0, Stream::Stdout, "Ombrel is the daily command line"},
      {{"-h"}, 0, Stream::Stdout, "Usage:"},
      {{"help"}, 0, Stream::Stdout, "Usage:"},
      {{"-V"}, 0, Stream::Stdout, "ombrel-cli v1.1.7\n"},
      {{"--version"}, 0, Stream::Stdout, "ombrel-cli v1.1.7\n"},
      {{"pr"}, 2, Stream::Stderr, "Usage:"},
      {{"pr", "--help"}, 0, Stream::Stdout, "Work with Ombrel pull requests"},
      {{"help", "pr"}, 0, Stream::Stdout, "Work with Ombrel pull requests"},
      {{"prx"}, 2, Stream::Stderr, "prx"},
      {{"pr", "viewx"}, 2, Stream::Stderr, "viewx"},
      {{"pr", "--version"}, 2, Stream::Stderr, "--version"},
      {{"PR"}, 2, Stream::Stderr, "PR"},
      {{"sta"}, 2, Stream::Stderr, "sta"},
      {{"clone", "--help"}, 0, Stream::Stdout, "Clone a Ombrel repository using system Git"},
  };
  OmbRunner omb;
  for (const auto& c : cases) {
    std::string line;
    // Appends each argument plus a space, only to label the trace; no arguments gives just "omb ".
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE("omb " + line);
    OmbResult r = omb.run(c.args);
    EXPECT_EQ(r.exit_code(), c.status);
    // Picks the stream the case names; it must contain the expected text, which is printed when it
    // does not.
    const std::string& out = c.output == Stream::Stdout ? r.stdout_bytes : r.stderr_bytes;
    const std::string& other = c.output == Stream::Stdout ? r.stderr_bytes : r.stdout_bytes;
    EXPECT_NE(out.find(c.contains), std::string::npos) << out;
    // The stream the case does not name stays empty, so help never reaches standard error and
    // errors never reach standard output.
    EXPECT_EQ(other, "");
  }
}

TEST(FrontDoor, VersionLineIsExact) {
  OmbRunner omb;
  // The version line with its newline must be the whole of standard output, for both spellings.
  EXPECT_EQ(omb.run({"--version"}).stdout_bytes, "ombrel-cli v1.1.7\n");
  EXPECT_EQ(omb.run({"-V"}).stdout_bytes, "ombrel-cli v1.1.7\n");
}

// Each hidden alias selects its command: its help is that command's help.
TEST(FrontDoor, HiddenAliasesSelectTheirCommands) {
  // Each pair is an alias run and its canonical run. "b" and "link" both mean browse, "d",
  // "review" and "r" all mean diff, and "new" is an alias only under pr.
  const std::pair<std::vector<std::string>, std::vector<std::string>> aliases[] = {
      {{"ai", "--help"}, {"ask", "--help"}},         {{"b", "--help"}, {"browse", "--help"}},
      {{"link", "--help"}, {"browse", "--help"}},    {{"d", "--help"}, {"diff", "--help"}},
      {{"review", "--help"}, {"diff", "--help"}},    {{"r", "--help"}, {"diff", "--help"}},
      {{"pr", "new", "--help"}, {"pr", "create", "--help"}},
  };
  OmbRunner omb;
  for (const auto& [alias, canonical] : aliases) {
    SCOPED_TRACE(alias[0] + " " + alias[1]);
    OmbResult a = omb.run(alias);
    OmbResult b = omb.run(canonical);
    // Only the alias run's status is checked; the canonical run supplies the output to compare
    // against.
    EXPECT_EQ(a.exit_code(), 0);
    // Only the usage line may differ (it names the command as typed).
    auto strip_usage = [](std::string s) { return std::regex_replace(s, std::regex("Usage:[^\n]*\n"), ""); };
    EXPECT_EQ(strip_usage(a.stdout_bytes), strip_usage(b.stdout_bytes));
  }
}

// No help output lists an alias as a command.
TEST(FrontDoor, AliasesNeverShownInHelp) {
  OmbRunner omb;
  const std::string root = omb.run({"--help"}).stdout_bytes;
  for (const char* alias : {"ai", "b", "link", "d", "review", "r"}) {
    // Help lists each command at the start of an indented line, followed by a space, comma or
    // newline. The pattern looks for the alias only in that position, so the word appearing in
    // prose does not count.
    EXPECT_FALSE(std::regex_search(root, std::regex(std::string("\n +") + alias + "( |,|\n)"))) << alias;
  }
  const std::string pr = omb.run({"pr", "--help"}).stdout_bytes;
  EXPECT_FALSE(std::regex_search(pr, std::regex("\n +new( |,|\n)")));
  // Keeps the previous check from passing on empty output: pr help must still mention create.
  EXPECT_NE(pr.find("create"), std::string::npos);
}

TEST(FrontDoor, RootHelpListsCommandsInOrder) {
  OmbRunner omb;
  const std::string help = omb.run({"--help"}).stdout_bytes;
  // Command entries follow a newline and a two-space indent; find returns the first such entry.
  size_t auth = help.find("\n  auth ");
  size_t diff = help.find("\n  diff ");
  ASSERT_NE(auth, std::string::npos) << help;
  ASSERT_NE(diff, std::string::npos) << help;
  EXPECT_LT(auth, diff);
}

TEST(FrontDoor, AskWithoutQueryIsAUsageErrorFollowedByAskHelp) {
  OmbRunner omb;
  OmbResult r = omb.run({"ask"});
  EXPECT_EQ(r.exit_code(), 2);
  EXPECT_EQ(r.stdout_bytes, "");
  const std::string line =
      std::string(kErrorPrefix) + "omb ask requires a query, or use --reconfigure to configure interactively\n";
  // Standard error must open with exactly this error line, built from the shared prefix.
  ASSERT_EQ(r.stderr_bytes.substr(0, line.size()), line);
  std::string rest = r.stderr_bytes.substr(line.size());
  ASSERT_GE(rest.size(), 3u);
  // After the error line comes an empty line, then ask's help, which ends in an empty line and
  // contains no escape byte, so it is printed uncoloured.
  EXPECT_EQ(rest.front(), '\n');
  EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n");
  EXPECT_NE(rest.find("ombrel-cli ask"), std::string::npos) << rest;
  EXPECT_EQ(rest.find('\x1b'), std::string::npos);

  // Typed through its alias, the command still names itself "ask".
  OmbResult ai = omb.run({"ai"});
  EXPECT_EQ(ai.exit_code(), 2);
  // The alias run's standard error equals the "ask" run byte for byte, so both the message and the
  // help say "ask", not "ai".
  EXPECT_EQ(ai.stderr_bytes, r.stderr_bytes);
}

// The settings resolve first: with an agent CLI on PATH, `omb agent` alone
// remembers it, then gives the usage error.
TEST(FrontDoor, AgentWithoutQueryIsAUsageError) {
  OmbRunner omb;
  const auto bin = omb.home() / "bin";
  std::filesystem::create_directories(bin);
  // An empty file named codex, in a directory placed first on PATH, is what the agent settings
  // detect.
  std::ofstream(bin / "codex") << "";
  omb.set_env("PATH", bin.string() + ":" + std::getenv("PATH"));
  OmbResult r = omb.run({"agent"});
  EXPECT_EQ(r.exit_code(), 2);
  std::ifstream config(omb.config_dir() / "config.json");
  // The detected provider is written to config.json even though the run then fails with status 2.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(config), {}).find("\"provider\": \"codex-cli\""),
            std::string::npos);
  // rfind starting at position 0 can only match at the very start, so this checks that standard
  // error begins with the error line.
  EXPECT_EQ(r.stderr_bytes.rfind(std::string(kErrorPrefix) +
                                     "omb agent requires a query, or use --reconfigure to configure interactively\n",
                                 0),
            0u)
      << r.stderr_bytes;
  EXPECT_NE(r.stderr_bytes.find("ombrel-cli agent"), std::string::npos);
}

TEST(FrontDoor, ArgumentThatIsNotUtf8IsAUsageError) {
  OmbRunner omb;
  // Bytes that are not UTF-8 give status 2, both as an argument of a subcommand and as the first
  // argument.
  OmbResult r = omb.run({"pr", "view", "\xff\xfe"});
  EXPECT_EQ(r.exit_code(), 2);
  EXPECT_FALSE(r.stderr_bytes.empty());
  EXPECT_EQ(omb.run({"\xff"}).exit_code(), 2);
}

TEST(FrontDoor, AboutAndVersionPrintTheSameReport) {
  OmbRunner omb;
  OmbResult about = omb.run({"about", "--json"});
  OmbResult version = omb.run({"version", "--json"});
  ASSERT_EQ(about.exit_code(), 0) << about.stderr_bytes;
  ASSERT_EQ(version.exit_code(), 0) << version.stderr_bytes;
  // Both commands must print byte-identical reports.
  EXPECT_EQ(about.stdout_bytes, version.stdout_bytes);
  auto report = nlohmann::json::parse(about.stdout_bytes);
  std::vector<std::string> keys;
  // nlohmann::json's default object keeps its keys sorted, so keys comes out sorted whatever order
  // omb printed them in. This checks which keys are present, not the order they were printed in.
  for (auto& [k, v] : report.items()) keys.push_back(k);
  const std::vector<std::string> expected = {"author",
                                             "bundled_skill_git_version",
                                             "bundled_skill_version",
                                             "copyright_year",
                                             "discord",
                                             "installed_skill_path",
                                             "installed_skill_version",
                                             "license",
                                             "open_source_disclaimers",
                                             "version",
                                             "webpage"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(report["version"], "v1.1.7");
  EXPECT_TRUE(report["copyright_year"].is_number());
  // The test home has no installed skill, so the path is null.
  EXPECT_TRUE(report["installed_skill_path"].is_null());
  EXPECT_EQ(about.stdout_bytes.back(), '\n');
  // Checks the printed form: a two-space indent and the author on a line of its own.
  EXPECT_NE(about.stdout_bytes.find("\n  \"author\": \"Ombrel\",\n"), std::string::npos);
}

TEST(FrontDoor, AboutReportsTheFirstInstalledSkill) {
  OmbRunner omb;
  // The skill file sits under the test home, and its front matter carries the metadata.version the
  // report must read.
  auto skill = omb.home() / ".agents/skills/ombrel-cli/SKILL.md";
  std::filesystem::create_directories(skill.parent_path());
  FILE* f = std::fopen(skill.c_str(), "w");
  std::fputs("---\nmetadata:\n  version: 9.9.9\n---\n", f);
  std::fclose(f);
  OmbResult r = omb.run({"about", "--json"});
  auto report = nlohmann::json::parse(r.stdout_bytes);
  EXPECT_EQ(report["installed_skill_version"], "9.9.9");
  // The reported path is the full path of the SKILL.md file itself.
  EXPECT_EQ(report["installed_skill_path"], skill.string());

  OmbResult human = omb.run({"about"});
  // The human form prints the installed version on its own line, wrapped in escape sequences.
  EXPECT_NE(human.stdout_bytes.find("\x1b[1mInstalled skill version: 9.9.9\x1b[0m\n"), std::string::npos);
}

TEST(FrontDoor, AboutBannerIsColouredEvenWhenRedirected) {
  OmbRunner omb;
  OmbResult r = omb.run({"about"});
  ASSERT_EQ(r.exit_code(), 0);
  // The human report opens with an empty line.
  ASSERT_EQ(r.stdout_bytes.substr(0, 1), "\n");
  size_t coloured = 0;
  // Counts each 24-bit foreground colour escape. pos steps one past each hit so the search moves
  // on. Output goes to a capture rather than a terminal, yet the colours stay.
  for (size_t pos = 0; (pos = r.stdout_bytes.find("\x1b[38;2;", pos)) != std::string::npos; ++pos) ++coloured;
  EXPECT_EQ(coloured, 13u);
  EXPECT_NE(r.stdout_bytes.find("\x1b[1mVersion: v1.1.7\x1b[0m\n"), std::string::npos);
  // With no skill installed, the human report leaves out the installed skill line.
  EXPECT_EQ(r.stdout_bytes.find("Installed skill version"), std::string::npos);
}

// A failing command ends with one error line, and the line keeps its escape
// sequences when standard error is a file.
TEST(FrontDoor, ErrorLineIsExactInAFile) {
  OmbRunner omb;
  auto file = omb.work_dir() / "stderr.txt";
  OmbRunOptions options;
  // OMB and OUT give the binary and the file path to the shell through its environment, so the
  // command string needs no quoting of paths.
  options.env = {{"OMB", omb_binary().string()}, {"OUT", file.string()}};
  // The shell only redirects; omb still gets its arguments as given.
  common::ProcessSpec spec;
  spec.argv = {"sh", "-c", "\"$OMB\" stack log 2>\"$OUT\""};
  spec.cwd = omb.work_dir();
  // The child sees only the environment that omb.environment builds, which includes OMB and OUT.
  spec.clear_env = true;
  spec.env_set = omb.environment(options);
  // run_captured yields no value if the process could not be run. status.code is then sh's status,
  // which is omb's status because omb is the last command sh runs.
  auto result = common::run_captured(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status.code, 1);
  std::string bytes;
  {
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  // Outside a checkout and without -R there is no repository to act on.
  EXPECT_EQ(bytes, std::string(kErrorPrefix) +
                       "Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME\n");
}

}  // namespace
}  // namespace ombrel_cli::testing
