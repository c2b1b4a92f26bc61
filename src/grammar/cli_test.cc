/*
 * Tests the root command line from cli.h end to end: the root's settings and texts, the order and
 * settings of its 26 top-level commands, the help, version and usage errors a parse gives, and how
 * parsed matches are read into a Commands variant. Most cases go through testing::parse_commands,
 * which parses with Cli::command_for() as omb does; a few build the complete tree with
 * Cli::command() to compare against it. The constant lists below mirror CommandsVariant's order,
 * so a variant index such as 25 names kCommandNames[25], "diff".
 */
#include "grammar/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar/cli_test_util.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::Argv;

// The names in definition order; index i here is the CommandsVariant alternative i.
const std::vector<std::string> kCommandNames = {
    "auth", "whoami", "status", "clone", "repo", "pr", "issue", "stack", "org", "profile", "ssh-key", "ci", "actions",
    "automation", "bot", "browse", "app", "api", "about", "version", "ask", "agent", "skill", "explain", "draft",
    "diff"};

// The group commands that both require a subcommand and show help when given nothing; all other
// commands must have neither setting.
const std::vector<std::string> kSubcommandRequired = {
    "auth", "repo", "pr", "issue", "stack", "org", "profile", "ssh-key", "ci", "actions", "automation", "bot",
    "browse", "app", "skill"};

// Aliases of ask, browse and diff that must parse but never show in the root help.
const std::vector<std::string> kHiddenAliases = {"ai", "b", "link", "d", "review", "r"};

// Parses a command line that is expected to fail and returns its error.
cli::Error parse_error(const Argv& args) {
  auto parsed = testing::parse_commands(args);
  EXPECT_FALSE(parsed.has_value()) << testing::joined(args);
  // On an unexpected success the EXPECT above already fails, and a WrongType error is returned so
  // callers can still check kind and text without calling error() on a value.
  return parsed ? cli::Error::raw(ErrorKind::WrongType, "parsed") : parsed.error();
}

TEST(Root, DefinitionOrderSettingsAndTexts) {
  const cli::Command root = Cli::command();
  EXPECT_EQ(root.name(), "ombrel-cli");
  EXPECT_EQ(root.get_version(), "v1.1.7");
  EXPECT_TRUE(root.is_subcommand_required());
  EXPECT_TRUE(root.is_arg_required_else_help());
  EXPECT_TRUE(root.aliases().empty());
  EXPECT_EQ(root.get_about(), root_about_text());
  EXPECT_EQ(root.get_long_about(), root_about_text());
  std::vector<std::string> names;
  for (const cli::Command& c : root.subcommands()) {
    names.push_back(c.name());
    bool required = std::find(kSubcommandRequired.begin(), kSubcommandRequired.end(), c.name()) !=
                    kSubcommandRequired.end();
    EXPECT_EQ(c.is_subcommand_required(), required) << c.name();
    EXPECT_EQ(c.is_arg_required_else_help(), required) << c.name();
  }
  EXPECT_EQ(names, kCommandNames);
  EXPECT_EQ(root.find_subcommand("browse")->aliases(), (std::vector<std::string>{"b", "link"}));
  EXPECT_EQ(root.find_subcommand("diff")->aliases(), (std::vector<std::string>{"d", "review", "r"}));
  EXPECT_EQ(root.find_subcommand("ask")->aliases(), (std::vector<std::string>{"ai"}));
}

TEST(Root, RootText) {
  const std::string text = root_about_text();
  EXPECT_EQ(text.rfind(
                "Ombrel is the daily command line for repository work, pull requests, issues, CI, and AI-assisted "
                "developer tasks.\nThe platform commands talk to the public Ombrel API endpoint. The AI commands use "
                "local configuration, environment variables, or local CLI providers.\n\nTip: Join the Ombrel "
                "community Discord: \x1b[38;2;110;231;183m",
                0),
            0u);
  EXPECT_TRUE(text.ends_with("\x1b[0m"));
}

TEST(Root, DisplaysAndUsageOutcomes) {
  cli::Error empty = parse_error({});
  EXPECT_EQ(empty.kind(), ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand);
  EXPECT_EQ(empty.exit_code(), 2);
  EXPECT_TRUE(empty.use_stderr());

  for (const Argv& help : {Argv{"--help"}, Argv{"-h"}, Argv{"help"}}) {
    cli::Error e = parse_error(help);
    EXPECT_EQ(e.kind(), ErrorKind::DisplayHelp);
    EXPECT_EQ(e.exit_code(), 0);
    EXPECT_FALSE(e.use_stderr());
  }
  for (const Argv& version : {Argv{"-V"}, Argv{"--version"}}) {
    cli::Error e = parse_error(version);
    EXPECT_EQ(e.kind(), ErrorKind::DisplayVersion);
    EXPECT_EQ(e.text(), "ombrel-cli v1.1.7\n");
    EXPECT_EQ(e.exit_code(), 0);
  }
  // --version exists only on the root, so below it the flag is unknown, while --help is accepted
  // at every level.
  EXPECT_EQ(parse_error({"pr", "--version"}).kind(), ErrorKind::UnknownArgument);
  EXPECT_EQ(parse_error({"pr", "--help"}).kind(), ErrorKind::DisplayHelp);
}

TEST(Root, WordsThatNameNoCommand) {
  // Matching is exact and case-sensitive: "sta" (a prefix of both status and stack), "PR" and a
  // misspelt subcommand are all refused, and word() is the refused last word, e.g. "viewx".
  for (const Argv& args : {Argv{"prx"}, Argv{"PR"}, Argv{"sta"}, Argv{"pr", "viewx"}}) {
    cli::Error e = parse_error(args);
    EXPECT_EQ(e.kind(), ErrorKind::InvalidSubcommand) << e.text();
    EXPECT_EQ(e.word(), args.back());
    EXPECT_EQ(e.exit_code(), 2);
  }
  // A lone 0xff byte is not valid UTF-8 and is refused before any command matching.
  EXPECT_EQ(parse_error({"\xff"}).kind(), ErrorKind::InvalidUtf8);
}

// Each group given alone reports help rather than a plain missing-subcommand error, with its own
// usage line.
TEST(Root, SubcommandRequiredCommandsAloneShowTheirHelp) {
  for (const std::string& name : kSubcommandRequired) {
    cli::Error e = parse_error({name});
    EXPECT_EQ(e.kind(), ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand) << name;
    EXPECT_NE(e.text().find("Usage: omb " + name + " <COMMAND>"), std::string::npos) << e.text();
  }
  // version and draft are not in kSubcommandRequired, so alone they parse.
  EXPECT_TRUE(testing::parse_commands({"version"}).has_value());
  EXPECT_TRUE(testing::parse_commands({"draft"}).has_value());
}

TEST(Root, HiddenAliasesSelectTheirCommands) {
  // Expected variant indexes: 20 is Ask, 15 is Browse and 25 is Diff.
  const std::vector<std::pair<Argv, size_t>> cases = {
      {{"ai", "hi"}, 20},  {{"b", "repo"}, 15}, {{"link", "repo"}, 15},
      {{"d"}, 25},         {{"review"}, 25},            {{"r"}, 25},
  };
  for (const auto& [args, index] : cases) {
    auto parsed = testing::parse_commands(args);
    ASSERT_TRUE(parsed.has_value()) << testing::joined(args) << "\n" << parsed.error().text();
    EXPECT_EQ(parsed->index(), index) << testing::joined(args);
    Argv argv{"omb"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto matches = Cli::command().parse(argv);
    ASSERT_TRUE(matches.has_value());
    // The matched path records the canonical name, so "review" gives "diff" as kCommandNames[25].
    EXPECT_EQ(cli::matched_command_path(*matches).front(), kCommandNames[index]);
  }
}

// The definition a command line is parsed with outlines every command but
// the one it names; the outcome is that of the complete tree.
TEST(Root, DefinitionForACommandLineParsesAsTheCompleteOne) {
  // Covers empty input, root flags alone, combined and abbreviated, the "--" terminator, an empty
  // word, invalid UTF-8, unknown words, the help command, aliases, and errors nested inside a
  // command, so that outlines are checked wherever root help or errors could show them.
  const std::vector<Argv> cases = {
      {},
      {"--help"},
      {"-V"},
      {"--version"},
      {"--version", "pr"},
      {"-hV"},
      {"--bogus"},
      {"-"},
      {"--", "pr"},
      {"--", "--version"},
      {"-h"},
      {"--help", "pr"},
      {"--versio"},
      {"-V", "bogus"},
      {"sta"},
      {"PR"},
      {""},
      {"\xff"},
      {"bogus"},
      {"help"},
      {"help", "pr", "list"},
      {"ask", "list", "my", "pull", "requests"},
      {"ai", "hi"},
      {"ask", "--help"},
      {"ask", "--bogus"},
      {"pr"},
      {"pr", "list", "--state", "open"},
      {"pr", "list", "--bogus"},
      {"pr", "help", "list"},
      {"auth", "login", "-h"},
      {"explain", "--json", "HEAD~1..HEAD"},
      {"diff", "--json"},
      {"review", "main..feature"},
      {"b", "repo"},
      {"version", "extra"},
  };
  for (const Argv& args : cases) {
    SCOPED_TRACE(testing::joined(args));
    Argv argv{"omb"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto complete = Cli::command().parse(argv);
    auto outlined = Cli::command_for(argv).parse(argv);
    // Both definitions must agree on success; on failure kind and full text must match, which
    // holds only if outlines carry everything root help and errors print.
    ASSERT_EQ(complete.has_value(), outlined.has_value());
    if (!complete) {
      EXPECT_EQ(outlined.error().kind(), complete.error().kind());
      EXPECT_EQ(outlined.error().text(), complete.error().text());
      continue;
    }
    EXPECT_EQ(cli::matched_command_path(*outlined), cli::matched_command_path(*complete));
    // Reading both into records and comparing with the variant's == checks that the complete
    // command's payload is the same in each.
    auto a = Commands::from_arg_matches_mut(*complete);
    auto b = Commands::from_arg_matches_mut(*outlined);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      EXPECT_TRUE(*a == *b);
    }
  }
}

TEST(Root, HelpListsCommandsInOrderWithAbouts) {
  const std::string text = parse_error({"--help"}).text();
  size_t at = text.find("Commands:\n");
  ASSERT_NE(at, std::string::npos) << text;
  for (const std::string& name : kCommandNames) {
    // Each search starts at the previous hit, so finding all names in turn proves the order; the
    // leading indent and trailing space keep "pr" from matching the "profile" line.
    size_t next = text.find("\n  " + name + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    EXPECT_GT(next, at) << name;
    at = next;
  }
  // The help command is listed after the last command, diff.
  EXPECT_NE(text.find("\n  help ", at), std::string::npos);
  for (const char* about : {"Manage Ombrel CLI credentials", "Raw Ombrel API passthrough",
                            "Launch interactive side-by-side diff viewer or print a unified diff with --json",
                            "Ask a direct AI provider for quick help with Git and Ombrel commands"}) {
    EXPECT_NE(text.find(about), std::string::npos) << about;
  }
  EXPECT_NE(text.find("Usage: omb <COMMAND>"), std::string::npos);
}

TEST(Root, LongAboutsInCommandHelp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clone", "Clone a Ombrel repository using system Git\n\nUsage:"},
      {"skill", "Manage the Ombrel CLI skill for local agent CLIs\n\nUsage:"},
      {"pr", "Work with Ombrel pull requests from the terminal.\n\nUse this group for listing"},
      {"explain", "\n\nExamples:\n  omb explain\n  omb explain --staged\n"},
      {"diff", "prints `{ \"diff\": \"...\" }` for agents and scripts.\n\nExamples:\n  omb diff\n"},
      {"browse", "which defaults to https://"},
      {"version", "Update checks detect Homebrew, npm, and uv installations."},
  };
  for (const auto& [name, part] : cases) {
    const std::string text = parse_error({name, "--help"}).text();
    EXPECT_NE(text.find(part), std::string::npos) << name << "\n" << text;
  }
  // -h prints the short about while --help prints the long one, so pr's short form begins with
  // "Pull requests".
  EXPECT_EQ(parse_error({"pr", "-h"}).text().rfind("Pull requests\n\n", 0), 0u);
  EXPECT_NE(parse_error({"draft", "branch", "--help"}).text().find("<type>/<kebab-style-slug>"), std::string::npos);
}

// Collects the root help forms plus both help spellings for every command.
TEST(Root, AliasesAbsentFromAllHelp) {
  std::vector<Argv> helps = {{"--help"}, {"-h"}};
  for (const std::string& name : kCommandNames) {
    helps.push_back({name, "--help"});
    helps.push_back({"help", name});
  }
  for (const Argv& args : helps) {
    const std::string text = parse_error(args).text();
    // Below the root a name such as `review` may be a real subcommand.
    if (args.size() > 1) continue;
    for (const std::string& alias : kHiddenAliases) {
      EXPECT_EQ(text.find("\n  " + alias + " "), std::string::npos) << alias << " in " << testing::joined(args);
    }
  }
  // Every help text is checked, at any depth, for the absence of --configure.
  for (const Argv& args : helps) {
    EXPECT_EQ(parse_error(args).text().find("--configure"), std::string::npos) << testing::joined(args);
  }
}

// Builds matches by hand to reach the reader's failures, which a real parse would not produce.
TEST(Reading, CommandsReaderFailures) {
  cli::ArgMatches none;
  auto missing = Commands::from_arg_matches_mut(none);
  EXPECT_EQ(missing.error().kind(), ErrorKind::MissingSubcommand);
  EXPECT_EQ(missing.error().message(), "a subcommand is required but one was not provided");

  cli::ArgMatches unknown;
  // The reader knows only canonical names; a parse already turns "ai" into "ask", so reading "ai"
  // directly is refused.
  unknown.set_subcommand("ai", cli::ArgMatches());
  auto bad = Commands::from_arg_matches_mut(unknown);
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidSubcommand);
  EXPECT_EQ(bad.error().message(), "the subcommand 'ai' wasn't recognized");

  // whoami, status and about read a json value that empty matches lack, and the reader passes that
  // error on unchanged.
  for (const char* name : {"whoami", "status", "about"}) {
    cli::ArgMatches no_json;
    no_json.set_subcommand(name, cli::ArgMatches());
    EXPECT_EQ(Commands::from_arg_matches_mut(no_json).error().message(),
              "the following required argument was not provided: json");
  }
}

TEST(Reading, TheSubcommandIsTakenOut) {
  auto matches = Cli::command().parse(Argv{"omb", "pr", "view", "7"});
  ASSERT_TRUE(matches.has_value()) << matches.error().text();
  // A copy is taken first because reading removes the subcommand from the matches it is given.
  cli::ArgMatches copy = *matches;
  auto cli = Cli::from_arg_matches_mut(*matches);
  ASSERT_TRUE(cli.has_value());
  // Index 5 is Pr, found from the "pr view 7" line.
  EXPECT_EQ(cli->commands.index(), 5u);
  // The subcommand has been taken out, leaving the root's matches with none.
  EXPECT_EQ(matches->subcommand(), nullptr);
  EXPECT_EQ(cli::matched_command_path(copy), (std::vector<std::string>{"pr", "view"}));
}

TEST(Reading, PlatformCommandsReachTheirVariants) {
  // Each pair maps a platform command line to its CommandsVariant index, e.g. "api /v1/viewer" to
  // 17, Api.
  const std::vector<std::pair<Argv, size_t>> cases = {
      {{"auth", "status"}, 0}, {{"whoami"}, 1},          {{"status", "--json"}, 2}, {{"clone", "o/r"}, 3},
      {{"pr", "list"}, 5},     {{"issue", "view", "3"}, 6}, {{"ci", "list"}, 11},   {{"bot", "list"}, 14},
      {{"api", "/v1/viewer"}, 17},
  };
  for (const auto& [args, index] : cases) {
    auto parsed = testing::parse_commands(args);
    ASSERT_TRUE(parsed.has_value()) << testing::joined(args) << "\n" << parsed.error().text();
    EXPECT_EQ(parsed->index(), index) << testing::joined(args);
  }
  // --json on status sets the json flag of its output record.
  EXPECT_TRUE(std::get<commands::Status>(*testing::parse_commands({"status", "--json"})).output.json);
}

}  // namespace
}  // namespace ombrel_cli
