/*
 * Checks rendered help through the parser: each help request comes back as an error whose text is
 * the page. One tree covers a hidden command, hidden aliases, closed value lists, a default, a
 * global flag and nested subcommands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace ombrel_cli::cli {
namespace {

// "diff" has the alias "d", and "default-dark" has a second word, "dark". "secret" is hidden, and
// "draft" declares a global --json flag that its nested "branch" sees.
Command tree() {
  return Command("tool")
      .about("Short about")
      .long_about("Long about")
      .version("v9")
      .subcommand_required(true)
      .subcommand(Command("diff")
                      .alias("d")
                      .about("Diff things")
                      .arg(Arg::positional("references").value_name("REF").num_args(0, 2).help("References"))
                      .arg(Arg::option("theme").long_name("theme").short_name('t').help("Color theme").value_parser(
                          ValueParser::words({{"default-dark", {"dark"}}, {"nord"}})))
                      .arg(Arg::option("method").long_name("method").default_value("get").value_parser(
                          ValueParser::words({"get", "post"})))
                      .arg(Arg::flag("reconfigure").long_name("reconfigure").alias("configure")))
      .subcommand(Command("draft")
                      .about("Draft")
                      .arg(Arg::flag("json").long_name("json").global(true).help("Print JSON"))
                      .subcommand(Command("branch").about("Branch")))
      .subcommand(Command("secret").about("Hidden one").hidden(true));
}

std::string help_of(std::vector<std::string> argv) {
  auto m = tree().parse(argv);
  // A help request never yields matches, so success fails the test here and gives an empty text.
  EXPECT_FALSE(m.has_value());
  return m.has_value() ? std::string() : m.error().text();
}

TEST(Help, RootListsCommandsInOrderWithoutHiddenOnes) {
  std::string text = help_of({"tool", "--help"});
  // Every left column is padded to the 13 characters of "-V, --version" plus two spaces. "secret"
  // is absent because it is hidden.
  EXPECT_EQ(text,
            "Long about\n\n"
            "Usage: tool <COMMAND>\n\n"
            "Commands:\n"
            "  diff           Diff things\n"
            "  draft          Draft\n"
            "  help           Print this message or the help of the given subcommand(s)\n\n"
            "Options:\n"
            "  -h, --help     Print help\n"
            "  -V, --version  Print version\n");
}

TEST(Help, ArgumentsOptionsValuesAndDefaults) {
  // The page is asked for through the alias "d", yet the usage line names "diff". The width is 21,
  // from "    --method <METHOD>", so "[REF]..." gets 21-8+2 = 15 spaces.
  std::string text = help_of({"tool", "d", "--help"});
  EXPECT_NE(text.find("Usage: tool diff [OPTIONS] [REF]...\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  [REF]...               References\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  -t, --theme <THEME>    Color theme [possible values: default-dark, nord]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("      --method <METHOD>  [default: get] [possible values: get, post]\n"), std::string::npos)
      << text;
}

TEST(Help, HiddenAliasesNeverShow) {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"tool", "--help"}, {"tool", "-h"}, {"tool", "help", "diff"}, {"tool", "diff", "-h"}}) {
    std::string text = help_of(argv);
    EXPECT_EQ(text.find("--configure"), std::string::npos) << text;
    EXPECT_EQ(text.find(" dark"), std::string::npos) << text;
    EXPECT_EQ(text.find(" d "), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
  auto bad = tree().parse({"tool", "diff", "-t", "x"});
  // The invalid-value message also lists only "default-dark" and "nord", not "dark".
  EXPECT_EQ(bad.error().message(), "invalid value 'x' for '--theme <THEME>'\n  [possible values: default-dark, nord]");
}

TEST(Help, GlobalsShowInSubcommandHelp) {
  std::string text = help_of({"tool", "draft", "branch", "--help"});
  // --json is declared on draft, yet it shows in branch's Options, and its presence puts [OPTIONS]
  // in branch's usage line.
  EXPECT_NE(text.find("      --json  Print JSON\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Usage: tool draft branch [OPTIONS]\n"), std::string::npos) << text;
}

TEST(Help, ShortAndLongDescriptions) {
  // rfind from position 0 returns 0 only when the text starts with the prefix.
  EXPECT_EQ(help_of({"tool", "-h"}).rfind("Short about\n\n", 0), 0u);
  EXPECT_EQ(help_of({"tool", "--help"}).rfind("Long about\n\n", 0), 0u);
}

TEST(Help, RenderedCopyWithDisplayName) {
  // The command is copied out of the tree and rendered alone. Its display name replaces the usage
  // name, diff has no version so no --version row appears, and the absence of an escape byte shows
  // the text is unstyled.
  Command diff = *tree().find_subcommand("diff");
  std::string text = std::move(diff).display_name("tool d").render_long_help();
  EXPECT_EQ(text.rfind("Diff things\n\nUsage: tool d [OPTIONS] [REF]...\n", 0), 0u) << text;
  EXPECT_EQ(text.find("--version"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(Help, HelpSubcommandPaths) {
  // The help subcommand, at any level and given a path, yields the same page as --help on the
  // target. Given no path, it shows its own level's help.
  EXPECT_EQ(help_of({"tool", "help", "draft", "branch"}), help_of({"tool", "draft", "branch", "--help"}));
  EXPECT_EQ(help_of({"tool", "draft", "help", "branch"}), help_of({"tool", "draft", "branch", "--help"}));
  EXPECT_EQ(help_of({"tool", "draft", "help"}), help_of({"tool", "draft", "--help"}));
}

}  // namespace
}  // namespace ombrel_cli::cli
