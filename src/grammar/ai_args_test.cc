/*
 * Tests the `ask`, `agent` and `skill` grammars through the shared test helpers: argument lists
 * parsed into records, rejections by error kind, environment bindings, help text, and direct
 * reader failures. The fixture clears every bound variable before and after each test, because the
 * builders read those variables each time the commands are built. The skill tests use plain TEST
 * since no skill option is bound to a variable.
 */
#include "grammar/ai_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "grammar/cli_test_util.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::Argv;
using testing::expect_records;
using testing::expect_rejections;

// The variables the ask and agent options are bound to, cleared around
// every test so that the machine's environment cannot leak in.
constexpr const char* kBoundVariables[] = {
    "OMBREL_AI_CONFIG",    "OMBREL_AI_PROVIDER",    "OMBREL_AI_API_KEY",     "OMBREL_AI_MODEL",
    "OMBREL_AI_THINKING",  "OMBREL_AI_FAST",        "OMBREL_AGENT_CONFIG",   "OMBREL_AGENT_PROVIDER",
    "OMBREL_AGENT_MODEL",  "OMBREL_AGENT_THINKING", "OMBREL_AGENT_FAST",
};

class AiArgs : public ::testing::Test {
 protected:
  // Clearing on both sides keeps variables set inside one test, as the agent binding test does,
  // from reaching the next.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* v : kBoundVariables) unsetenv(v);
  }
};

// Options are taken only before the first query word; after it, "--fast", "--help", "--" and "-p"
// all become query words. A "--" before any word is consumed, so "-x" after it is the whole query.
// "ai" parses as `ask`, and "claude" maps to Anthropic.
TEST_F(AiArgs, AskRecords) {
  expect_records<commands::Ask>({
      {{"ask"}, {AskArgs{}}},
      {{"ask", "--fast", "explain", "the", "last", "commit"},
       {AskArgs{.fast = true, .query = {"explain", "the", "last", "commit"}}}},
      {{"ask", "explain", "the", "last", "commit", "--fast"},
       {AskArgs{.query = {"explain", "the", "last", "commit", "--fast"}}}},
      {{"ask", "how", "do", "I", "undo", "--amend"}, {AskArgs{.query = {"how", "do", "I", "undo", "--amend"}}}},
      {{"ask", "fix", "it", "--help"}, {AskArgs{.query = {"fix", "it", "--help"}}}},
      {{"ask", "--", "-x"}, {AskArgs{.query = {"-x"}}}},
      {{"ask", "foo", "--", "bar"}, {AskArgs{.query = {"foo", "--", "bar"}}}},
      {{"ask", "--configure", "hi"}, {AskArgs{.reconfigure = true, .query = {"hi"}}}},
      {{"ask", "--model=-x", "hi"}, {AskArgs{.model = "-x", .query = {"hi"}}}},
      {{"ask", "-p", "claude", "hi"}, {AskArgs{.provider = AskProviderType::Anthropic, .query = {"hi"}}}},
      {{"ask", "-k", "sk-1", "--config", "c.json", "--thinking", "high", "q"},
       {AskArgs{.config = "c.json", .api_key = "sk-1", .thinking = "high", .query = {"q"}}}},
      {{"ai", "hello"}, {AskArgs{.query = {"hello"}}}},
      {{"ask", "hi", "-p", "openai"}, {AskArgs{.query = {"hi", "-p", "openai"}}}},
  });
}

// The same trailing rule holds for `agent`; the short provider names "codex" and "claude" map to
// the CLI provider types.
TEST_F(AiArgs, AgentRecords) {
  expect_records<commands::Agent>({
      {{"agent"}, {AgentArgs{}}},
      {{"agent", "-p", "codex", "fix", "it"}, {AgentArgs{.provider = AgentProviderType::CodexCli, .query = {"fix", "it"}}}},
      {{"agent", "-p", "claude", "x"}, {AgentArgs{.provider = AgentProviderType::ClaudeCli, .query = {"x"}}}},
      {{"agent", "-m", "o3", "--thinking", "high", "refactor", "module"},
       {AgentArgs{.model = "o3", .thinking = "high", .query = {"refactor", "module"}}}},
      {{"agent", "--no-skill", "go"}, {AgentArgs{.no_skill = true, .query = {"go"}}}},
      {{"agent", "--latest-skill", "go"}, {AgentArgs{.latest_skill = true, .query = {"go"}}}},
      {{"agent", "fix", "-p", "codex"}, {AgentArgs{.query = {"fix", "-p", "codex"}}}},
  });
}

// An option's value may not look like a flag ("--model --fast" is NoValue), though "--model=-x" is
// accepted above. A flag given "=true" is TooManyValues, provider names are case-sensitive, and
// the byte in "hi\xff" is not valid UTF-8.
TEST_F(AiArgs, AskAndAgentRejections) {
  expect_rejections({
      {{"ask", "--bogus", "hi"}, ErrorKind::UnknownArgument},
      {{"ask", "--model"}, ErrorKind::NoValue},
      {{"ask", "--model", "--fast", "hi"}, ErrorKind::NoValue},
      {{"ask", "--configure", "--reconfigure", "hi"}, ErrorKind::ArgumentRepeated},
      {{"ask", "--fast=true", "hi"}, ErrorKind::TooManyValues},
      {{"ask", "-p", "Claude", "hi"}, ErrorKind::InvalidValue, "[possible values: openai, groq, anthropic"},
      {{"ask", "-m", "a", "-m", "b", "hi"}, ErrorKind::ArgumentRepeated},
      {{"agent", "--no-skill", "--latest-skill", "fix", "the", "build"}, ErrorKind::ArgumentConflict},
      {{"agent", "-p", "gemini", "x"}, ErrorKind::InvalidValue, "[possible values: codex-cli, claude-cli, opencode-cli]"},
      {{"ask", "hi\xff"}, ErrorKind::InvalidUtf8},
  });
}

// The command line beats the variable. An empty variable counts as a given empty text for a text
// option, but as an invalid value for a flag or the provider. Flag variables accept "true" and
// "false" here, and "1" is rejected.
TEST_F(AiArgs, EnvironmentBindings) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    Argv args;
    std::optional<AskArgs> expected;  // none: a usage error
  };
  const std::vector<Case> cases = {
      {{{"OMBREL_AI_MODEL", "m1"}}, {"ask", "--model", "m2", "hi"}, AskArgs{.model = "m2", .query = {"hi"}}},
      {{{"OMBREL_AI_MODEL", "m1"}}, {"ask", "hi"}, AskArgs{.model = "m1", .query = {"hi"}}},
      {{{"OMBREL_AI_MODEL", ""}}, {"ask", "hi"}, AskArgs{.model = "", .query = {"hi"}}},
      {{{"OMBREL_AI_FAST", ""}}, {"ask", "hi"}, std::nullopt},
      {{{"OMBREL_AI_FAST", "1"}}, {"ask", "hi"}, std::nullopt},
      {{{"OMBREL_AI_FAST", "true"}}, {"ask", "hi"}, AskArgs{.fast = true, .query = {"hi"}}},
      {{{"OMBREL_AI_FAST", "false"}}, {"ask", "hi"}, AskArgs{.query = {"hi"}}},
      {{{"OMBREL_AI_PROVIDER", ""}}, {"ask", "hi"}, std::nullopt},
      {{{"OMBREL_AI_PROVIDER", "OpenAI"}}, {"ask", "hi"}, std::nullopt},
      {{{"OMBREL_AI_PROVIDER", "glm"}}, {"ask"}, AskArgs{.provider = AskProviderType::Zai}},
      {{{"OMBREL_AI_API_KEY", "k"}, {"OMBREL_AI_CONFIG", "/c"}, {"OMBREL_AI_THINKING", "low"}},
       {"ask"},
       AskArgs{.config = "/c", .api_key = "k", .thinking = "low"}},
  };
  // Each case clears first, so variables from an earlier case cannot carry over into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::joined(c.args));
    clear();
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    auto parsed = testing::parse_commands(c.args);
    // For a case that expects no record, only an InvalidValue failure passes.
    if (!c.expected) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidValue);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_TRUE(std::get<commands::Ask>(*parsed).args == *c.expected);
  }
}

// Sets every agent variable at once, then checks that all of them land in the record.
TEST_F(AiArgs, AgentEnvironmentBindings) {
  setenv("OMBREL_AGENT_PROVIDER", "opencode", 1);
  setenv("OMBREL_AGENT_MODEL", "m", 1);
  setenv("OMBREL_AGENT_FAST", "true", 1);
  setenv("OMBREL_AGENT_THINKING", "t", 1);
  setenv("OMBREL_AGENT_CONFIG", "c", 1);
  auto parsed = testing::parse_commands({"agent", "go"});
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_TRUE(std::get<commands::Agent>(*parsed).args ==
              (AgentArgs{.config = "c", .provider = AgentProviderType::OpencodeCli, .model = "m", .thinking = "t",
                         .fast = true, .query = {"go"}}));
  // Changing the variable between two parses changes the outcome, since each parse builds the
  // commands again; "yes" is rejected like "1".
  setenv("OMBREL_AGENT_FAST", "yes", 1);
  EXPECT_EQ(testing::parse_commands({"agent", "go"}).error().kind(), ErrorKind::InvalidValue);
}

// Help names each bound variable but must not print its value, so a key set in the environment
// stays out of the help text.
TEST_F(AiArgs, HelpShowsBindingsButNoValues) {
  setenv("OMBREL_AI_API_KEY", "sk-secret", 1);
  setenv("OMBREL_AI_MODEL", "model-value", 1);
  auto parsed = testing::parse_commands({"ask", "--help"});
  ASSERT_FALSE(parsed.has_value());
  const std::string& text = parsed.error().text();
  EXPECT_NE(text.find("[env: OMBREL_AI_API_KEY]"), std::string::npos) << text;
  EXPECT_NE(text.find("[env: OMBREL_AI_MODEL]"), std::string::npos) << text;
  EXPECT_EQ(text.find("sk-secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("model-value"), std::string::npos) << text;
  // The first "configure\n" must be the tail of "--reconfigure\n", so the alias does not appear as
  // a line of its own before it.
  EXPECT_EQ(text.find("configure\n"), text.find("--reconfigure\n") + 4) << text;
}

// Each alias parses to its kind, "--provider" works as --agent, and "-s"/"--scope" and "--json"
// fill the remaining SkillArgs fields.
TEST(Skill, Records) {
  using Kind = SkillCommand::Kind;
  auto skill = [](Kind kind, SkillArgs args = {}) { return commands::Skill{SkillCommand{kind, args}}; };
  expect_records<commands::Skill>({
      {{"skill", "install"}, skill(Kind::Install)},
      {{"skill", "add"}, skill(Kind::Install)},
      {{"skill", "i"}, skill(Kind::Install)},
      {{"skill", "setup"}, skill(Kind::Install)},
      {{"skill", "update"}, skill(Kind::Update)},
      {{"skill", "upd"}, skill(Kind::Update)},
      {{"skill", "u"}, skill(Kind::Update)},
      {{"skill", "uninstall"}, skill(Kind::Uninstall)},
      {{"skill", "remove"}, skill(Kind::Uninstall)},
      {{"skill", "delete"}, skill(Kind::Uninstall)},
      {{"skill", "d"}, skill(Kind::Uninstall)},
      {{"skill", "path", "--provider", "claude-cli", "-s", "repo", "--json"},
       skill(Kind::Path, {AgentProviderType::ClaudeCli, SkillScopeArg::Repo, {true}})},
      {{"skill", "install", "-a", "codex", "--scope", "global"},
       skill(Kind::Install, {AgentProviderType::CodexCli, SkillScopeArg::Global, {false}})},
  });
}

// `skill` alone shows help because a subcommand is required. Options placed before the subcommand
// are unknown, since `skill` itself takes none, and an extra positional after a subcommand is also
// unknown.
TEST(Skill, Rejections) {
  expect_rejections({
      {{"skill"}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand},
      {{"skill", "--help"}, ErrorKind::DisplayHelp},
      {{"skill", "help", "install"}, ErrorKind::DisplayHelp},
      {{"skill", "update", "--agent", "codex", "--provider", "codex"}, ErrorKind::ArgumentRepeated},
      {{"skill", "install", "--scope", "everywhere"}, ErrorKind::InvalidValue, "'everywhere'"},
      {{"skill", "install", "--scope", "all"}, ErrorKind::InvalidValue, "[possible values: global, repo]"},
      {{"skill", "uninstall", "extra"}, ErrorKind::UnknownArgument},
      {{"skill", "--agent", "codex", "install"}, ErrorKind::UnknownArgument},
      {{"skill", "fetch"}, ErrorKind::InvalidSubcommand, "'fetch'"},
      {{"skill", "install", "-a", "Codex"}, ErrorKind::InvalidValue},
  });
}

// The leading and trailing spaces make each pattern match an alias listed as its own word, rather
// than text inside another word; the install help must also not mention the "provider" alias of
// --agent.
TEST(Skill, AliasesAreHidden) {
  auto parsed = testing::parse_commands({"skill", "--help"});
  const std::string& text = parsed.error().text();
  for (const char* alias : {" add", " setup", " upd ", " remove", " delete", "  i ", "  u ", "  d "}) {
    EXPECT_EQ(text.find(alias), std::string::npos) << alias << "\n" << text;
  }
  auto install = testing::parse_commands({"skill", "install", "--help"});
  EXPECT_EQ(install.error().text().find("provider"), std::string::npos) << install.error().text();
  EXPECT_NE(install.error().text().find("[possible values: codex-cli, claude-cli, opencode-cli]"), std::string::npos);
}

// Calls the readers directly on hand-built match sets to reach failures that parsing would not
// normally produce.
TEST(Skill, ReaderFailures) {
  cli::ArgMatches none;
  EXPECT_EQ(read_skill(none).error().message(), "a subcommand is required but one was not provided");
  cli::ArgMatches other;
  other.set_subcommand("add", cli::ArgMatches());
  EXPECT_EQ(read_skill(other).error().message(), "the subcommand 'add' wasn't recognized");
  cli::ArgMatches no_json;
  no_json.set_subcommand("path", cli::ArgMatches());
  EXPECT_EQ(read_skill(no_json).error().message(), "the following required argument was not provided: json");
  cli::ArgMatches empty;
  EXPECT_EQ(read_ask(empty).error().message(), "the following required argument was not provided: fast");
  cli::ArgMatches empty_agent;
  EXPECT_EQ(read_agent(empty_agent).error().message(), "the following required argument was not provided: fast");
}

}  // namespace
}  // namespace ombrel_cli
