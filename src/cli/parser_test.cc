/*
 * Table-driven tests run one sample command tree through Command::parse. Accepted lines must yield
 * matches that pass a per-case check, and rejected lines must fail with a given error kind whose
 * text contains a given fragment. Other tests pin exact error text, exit codes and output streams,
 * the usage name taken from argv[0], environment bindings, and the take and remove helpers of
 * ArgMatches. Environment tests set variables before calling sample(), because bindings are
 * captured when the tree is built, and the fixture unsets them after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace ombrel_cli::cli {
namespace {

// Stored through a choice parser, so get_one<Provider> returns the enum and not the typed word.
enum class Provider { Openai, Anthropic };

// A small tree with one of each feature the engine offers.
Command sample() {
  // The root requires a subcommand and shows help on an empty line. draft declares globals with a
  // conflict and a requirement, and its branch requires one of them. refs holds zero to two
  // positionals. group nests a global under gamma. nums uses strict number parsers, a required
  // option and a one-member group. A new tree is built on every call, so environment values are
  // read at that moment.
  return Command("tool")
      .about("A sample tool")
      .long_about("A sample tool.\n\nWith a longer story.")
      .version("v1.2.3")
      .subcommand_required(true)
      .arg_required_else_help(true)
      .subcommand(Command("view")
                      .about("View one item")
                      .arg(Arg::positional("number").value_parser(ValueParser::u64()).required(true))
                      .arg(Arg::option("repo").long_name("repo").short_name('R').help("Repository"))
                      .arg(Arg::list_option("labels").long_name("label").short_name('l').value_name("LABEL"))
                      .arg(Arg::option("theme").long_name("theme").short_name('t').value_parser(ValueParser::words(
                               {{"one-dark", {"onedark"}}, {"nord"}}, /*ascii_case_insensitive=*/true)))
                      .arg(Arg::option("content")
                               .long_name("content")
                               .allow_hyphen_values(true)
                               .value_parser(ValueParser::words({"+1", "-1"})))
                      .arg(Arg::option("state").long_name("state").default_value("open").value_parser(
                          ValueParser::words({"open", "closed"})))
                      .arg(Arg::flag("json").long_name("json").short_name('j'))
                      .arg(Arg::flag("quiet").short_name('q')))
      .subcommand(
          Command("ask")
              .alias("ai")
              .about("Ask something")
              .arg(Arg::option("model").long_name("model").short_name('m').env("CLI_TEST_MODEL"))
              .arg(Arg::option("provider")
                       .long_name("provider")
                       .short_name('p')
                       .env("CLI_TEST_PROVIDER")
                       .value_parser(ValueParser::choice<Provider>(
                           {{{"openai"}, Provider::Openai}, {{"anthropic", {"claude"}}, Provider::Anthropic}})))
              .arg(Arg::flag("fast").long_name("fast").env("CLI_TEST_FAST"))
              .arg(Arg::flag("reconfigure").long_name("reconfigure").alias("configure"))
              .arg(Arg::positional("query").num_args(1, kUnbounded).trailing(true)))
      .subcommand(Command("draft")
                      .about("Draft things")
                      .arg(Arg::option("context").long_name("context").global(true))
                      .arg(Arg::flag("create").long_name("create").short_name('c').global(true).conflicts_with("json"))
                      .arg(Arg::flag("yes").long_name("yes").short_name('y').global(true).requires_arg("create"))
                      .arg(Arg::flag("json").long_name("json").global(true))
                      .subcommand(Command("branch").about("A branch").arg(
                          Arg::flag("force").long_name("force").short_name('f').requires_arg("create"))))
      .subcommand(Command("refs")
                      .about("Two references")
                      .arg(Arg::positional("references")
                               .value_name("REF")
                               .num_args(0, 2)
                               .conflicts_with("list")
                               .value_parser(ValueParser::custom(
                                   [](const std::string& s) -> std::expected<AnyValue, std::string> {
                                     if (s.empty()) return std::unexpected(std::string("empty reference string"));
                                     return AnyValue::of(s);
                                   })))
                      .arg(Arg::flag("list").long_name("list")))
      .subcommand(Command("group")
                      .about("A group")
                      .subcommand_required(true)
                      .arg_required_else_help(true)
                      .subcommand(Command("alpha").alias("al").about("First"))
                      .subcommand(Command("beta").about("Second").arg(
                          Arg::positional("id").value_parser(ValueParser::u64()).required(true)))
                      .subcommand(
                          Command("gamma")
                              .about("Nested optional")
                              .arg(Arg::positional("number").value_parser(ValueParser::u64()).required(true))
                              .arg(Arg::option("repo").long_name("repo").short_name('R').global(true))
                              .subcommand(Command("resolve").about("Resolve").arg(
                                  Arg::positional("comment_id").value_parser(ValueParser::u64()).required(true)))))
      .subcommand(Command("nums")
                      .about("Numbers")
                      .arg(Arg::option("small").long_name("small").value_parser(ValueParser::u32()))
                      .arg(Arg::option("signed").long_name("signed").allow_hyphen_values(true).value_parser(
                          ValueParser::i64()))
                      .arg(Arg::option("mode").long_name("mode").required(true))
                      .group(ArgGroup("Either").member("small").member("signed").multiple(false)));
}

std::vector<std::string> words(std::initializer_list<const char*> list) {
  // argv[0] is always "tool", so words({}) is a line with only the program name.
  std::vector<std::string> out{"tool"};
  for (const char* w : list) out.emplace_back(w);
  return out;
}

// Walks the matched subcommands by name, checking each one, and returns the deepest level's
// matches.
const ArgMatches& level(const ArgMatches& root, std::initializer_list<const char*> path) {
  const ArgMatches* m = &root;
  for (const char* name : path) {
    const SubcommandMatch* sub = m->subcommand();
    EXPECT_NE(sub, nullptr) << name;
    EXPECT_EQ(sub->name, name);
    m = sub->matches.get();
  }
  return *m;
}

struct Accepted {
  const char* name;
  std::vector<std::string> argv;
  std::function<void(const ArgMatches&)> check;
};

TEST(Parser, AcceptedCommandLines) {
  // Among the one-line cases: an "=" joined long value, a hyphen value taken as a separate word
  // because content allows it, a joined value starting with a dash that skips the hyphen check, a
  // hidden flag alias, create handed down from draft into branch, a requirement met, an optional
  // subcommand left absent, and 4294967295 as the largest u32.
  const std::vector<Accepted> cases = {
      {"positional and options in any order", words({"view", "-R", "a/b", "12", "--json"}),
       [](const ArgMatches& m) {
         const ArgMatches& v = level(m, {"view"});
         // The positional may follow options. The u64 parser stores a uint64_t.
         EXPECT_EQ(*v.get_one<uint64_t>("number"), 12u);
         EXPECT_EQ(v.get_string("repo"), "a/b");
         EXPECT_TRUE(v.get_flag("json"));
         // quiet was not given, so the second pass set it to false with DefaultValue as its
         // source.
         EXPECT_FALSE(v.get_flag("quiet"));
         EXPECT_EQ(v.value_source("quiet"), ValueSource::DefaultValue);
         // The default word "open" passes through the words parser like typed input.
         EXPECT_EQ(v.get_string("state"), "open");
         EXPECT_EQ(v.value_source("state"), ValueSource::DefaultValue);
         // An option with no default and no value has no entry at all.
         EXPECT_FALSE(v.contains("labels"));
       }},
      {"long option joined with =", words({"view", "--repo=x/y", "0"}),
       [](const ArgMatches& m) { EXPECT_EQ(level(m, {"view"}).get_string("repo"), "x/y"); }},
      {"short option attached", words({"view", "-Rx/y", "18446744073709551615"}),
       [](const ArgMatches& m) {
         const ArgMatches& v = level(m, {"view"});
         EXPECT_EQ(v.get_string("repo"), "x/y");
         // The largest u64 value is accepted as the required number.
         EXPECT_EQ(*v.get_one<uint64_t>("number"), UINT64_MAX);
       }},
      {"short flag cluster ending in an option", words({"view", "-jqR", "a/b", "1"}),
       [](const ArgMatches& m) {
         // j and q are flags, and R takes the next word because nothing follows it in the cluster.
         const ArgMatches& v = level(m, {"view"});
         EXPECT_TRUE(v.get_flag("json"));
         EXPECT_TRUE(v.get_flag("quiet"));
         EXPECT_EQ(v.get_string("repo"), "a/b");
       }},
      {"repeatable option keeps order", words({"view", "1", "--label", "b", "-l", "a", "--label=c"}),
       [](const ArgMatches& m) {
         // Long, short and "=" forms append to one list in command-line order.
         EXPECT_EQ(level(m, {"view"}).get_many<std::string>("labels"), (std::vector<std::string>{"b", "a", "c"}));
       }},
      {"ascii case of listed words ignored, stored as typed", words({"view", "1", "-t", "OneDark"}),
       [](const ArgMatches& m) { EXPECT_EQ(level(m, {"view"}).get_string("theme"), "OneDark"); }},
      {"hyphen value where allowed", words({"view", "1", "--content", "-1"}),
       [](const ArgMatches& m) { EXPECT_EQ(level(m, {"view"}).get_string("content"), "-1"); }},
      {"hidden command alias recorded under the name", words({"ai", "hello"}),
       [](const ArgMatches& m) {
         // "ai" is an alias, and the path records the subcommand under its name "ask".
         EXPECT_EQ(matched_command_path(m), (std::vector<std::string>{"ask"}));
       }},
      {"trailing words swallow dashes and --help", words({"ask", "--fast", "fix", "it", "--help", "-p", "--"}),
       [](const ArgMatches& m) {
         // "fix" starts the trailing query, so every later word is a value, including "--help",
         // "-p" and "--".
         const ArgMatches& a = level(m, {"ask"});
         EXPECT_TRUE(a.get_flag("fast"));
         EXPECT_EQ(a.get_many<std::string>("query"),
                   (std::vector<std::string>{"fix", "it", "--help", "-p", "--"}));
       }},
      {"-- before the first query word", words({"ask", "--", "-x"}),
       [](const ArgMatches& m) {
         // "--" makes "-x" a positional value.
         EXPECT_EQ(level(m, {"ask"}).get_many<std::string>("query"), (std::vector<std::string>{"-x"}));
       }},
      {"no query at all", words({"ask"}),
       [](const ArgMatches& m) {
         const ArgMatches& a = level(m, {"ask"});
         // query needs at least one value only when it is given, so an empty query passes and has
         // no entry.
         EXPECT_FALSE(a.contains("query"));
         EXPECT_FALSE(a.get_flag("reconfigure"));
       }},
      {"option value joined may start with a dash", words({"ask", "--model=-x", "hi"}),
       [](const ArgMatches& m) { EXPECT_EQ(level(m, {"ask"}).get_string("model"), "-x"); }},
      {"hidden option alias", words({"ask", "--configure", "hi"}),
       [](const ArgMatches& m) { EXPECT_TRUE(level(m, {"ask"}).get_flag("reconfigure")); }},
      {"closed list with hidden alias stores the typed value", words({"ask", "-p", "claude", "q"}),
       [](const ArgMatches& m) {
         // "claude" is a hidden alias that maps to Anthropic.
         EXPECT_EQ(*level(m, {"ask"}).get_one<Provider>("provider"), Provider::Anthropic);
       }},
      {"global given below is read from the declaring level", words({"draft", "branch", "-c", "-f", "--context", "x"}),
       [](const ArgMatches& m) {
         // -c and --context were typed after "branch" but were declared on draft, so they were
         // lifted up to draft.
         const ArgMatches& d = level(m, {"draft"});
         EXPECT_TRUE(d.get_flag("create"));
         EXPECT_EQ(d.get_string("context"), "x");
         // force requires create, which draft's second pass handed down to branch.
         EXPECT_TRUE(level(m, {"draft", "branch"}).get_flag("force"));
       }},
      {"global given above reaches the subcommand", words({"draft", "-c", "branch", "-f"}),
       [](const ArgMatches& m) { EXPECT_TRUE(level(m, {"draft", "branch"}).get_flag("create")); }},
      {"requires satisfied", words({"draft", "-c", "-y"}),
       [](const ArgMatches& m) { EXPECT_TRUE(level(m, {"draft"}).get_flag("yes")); }},
      {"optional subcommand absent", words({"draft"}),
       [](const ArgMatches& m) { EXPECT_EQ(level(m, {"draft"}).subcommand(), nullptr); }},
      {"bounded positional takes two", words({"refs", "a", "b"}),
       [](const ArgMatches& m) {
         // references takes two values at most, and both fit.
         EXPECT_EQ(level(m, {"refs"}).get_many<std::string>("references"), (std::vector<std::string>{"a", "b"}));
       }},
      {"lone dash is a value", words({"refs", "-"}),
       [](const ArgMatches& m) {
         // A lone "-" is never an option.
         EXPECT_EQ(level(m, {"refs"}).get_many<std::string>("references"), (std::vector<std::string>{"-"}));
       }},
      {"hidden subcommand alias nested", words({"group", "al"}),
       [](const ArgMatches& m) {
         // Aliases resolve at nested levels too.
         EXPECT_EQ(matched_command_path(m), (std::vector<std::string>{"group", "alpha"}));
       }},
      {"positional then nested subcommand, global after it", words({"group", "gamma", "7", "resolve", "55", "-R", "o/r"}),
       [](const ArgMatches& m) {
         // "7" fills gamma's number before "resolve" opens the nested level.
         const ArgMatches& g = level(m, {"group", "gamma"});
         EXPECT_EQ(*g.get_one<uint64_t>("number"), 7u);
         // -R was typed at resolve but is a global of gamma, so it was lifted to gamma.
         EXPECT_EQ(g.get_string("repo"), "o/r");
         // The nested level's own positional is unaffected by the lift.
         EXPECT_EQ(*level(m, {"group", "gamma", "resolve"}).get_one<uint64_t>("comment_id"), 55u);
       }},
      {"strict numbers at their limits", words({"nums", "--mode", "m", "--small", "4294967295"}),
       [](const ArgMatches& m) { EXPECT_EQ(*level(m, {"nums"}).get_one<uint32_t>("small"), UINT32_MAX); }},
      {"signed number with allowed hyphen", words({"nums", "--mode", "m", "--signed", "-9223372036854775808"}),
       [](const ArgMatches& m) { EXPECT_EQ(*level(m, {"nums"}).get_one<int64_t>("signed"), INT64_MIN); }},
  };
  // One tree serves every case, since parse is const and keeps no state.
  const Command cmd = sample();
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = cmd.parse(c.argv);
    // On failure the rendered error text is printed, which shows why the line was refused.
    ASSERT_TRUE(m.has_value()) << m.error().text();
    c.check(*m);
  }
}

// The default empty message_part matches any text, because find("") returns 0.
struct Rejected {
  const char* name;
  std::vector<std::string> argv;
  ErrorKind kind;
  const char* message_part = "";
};

TEST(Parser, RejectedCommandLines) {
  // Notes on cases: --version below the root is an unknown argument. "group --xyz" fails on the
  // option before the missing subcommand is checked. "view -1" is an unknown short option, because
  // number does not take hyphen values. "-0" is refused by the strict signed parser. "group --
  // alpha" fails because words after "--" are positionals, and group has none. An unknown long
  // option is shown whole and lossily, "=a\xff" included.
  const std::vector<Rejected> cases = {
      {"nothing at all", words({}), ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand},
      {"group without anything", words({"group"}), ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand},
      {"--help", words({"--help"}), ErrorKind::DisplayHelp},
      {"-h deeper", words({"group", "beta", "-h"}), ErrorKind::DisplayHelp},
      {"help subcommand", words({"help", "group", "alpha"}), ErrorKind::DisplayHelp},
      {"help subcommand below", words({"group", "help", "beta"}), ErrorKind::DisplayHelp},
      {"version on the root", words({"-V"}), ErrorKind::DisplayVersion},
      {"version below the root", words({"group", "--version"}), ErrorKind::UnknownArgument, "'--version'"},
      {"unknown subcommand", words({"viewx"}), ErrorKind::InvalidSubcommand, "unrecognized subcommand 'viewx'"},
      {"unknown nested subcommand", words({"group", "delta"}), ErrorKind::InvalidSubcommand, "'delta'"},
      {"command names are case-sensitive", words({"VIEW"}), ErrorKind::InvalidSubcommand},
      {"no abbreviations", words({"vi"}), ErrorKind::InvalidSubcommand},
      {"help of an unknown command", words({"help", "nope"}), ErrorKind::InvalidSubcommand, "'nope'"},
      {"subcommand required but options given", words({"group", "--xyz"}), ErrorKind::UnknownArgument},
      {"unknown option", words({"view", "1", "--bogus"}), ErrorKind::UnknownArgument, "unexpected argument '--bogus'"},
      {"unknown short in a cluster", words({"view", "1", "-jz"}), ErrorKind::UnknownArgument, "'-z'"},
      {"extra positional", words({"refs", "a", "b", "c"}), ErrorKind::UnknownArgument, "'c'"},
      {"missing required positional", words({"view"}), ErrorKind::MissingRequiredArgument, "<NUMBER>"},
      {"missing required option", words({"nums"}), ErrorKind::MissingRequiredArgument, "--mode <MODE>"},
      {"option without value at the end", words({"ask", "--model"}), ErrorKind::NoValue},
      {"dash-led word is not a separate value", words({"ask", "--model", "--fast", "hi"}), ErrorKind::NoValue},
      {"flag given a value", words({"ask", "--fast=true", "hi"}), ErrorKind::TooManyValues},
      {"option given twice", words({"view", "1", "-t", "nord", "--theme", "nord"}), ErrorKind::ArgumentRepeated},
      {"flag and its hidden alias", words({"ask", "--configure", "--reconfigure", "hi"}), ErrorKind::ArgumentRepeated},
      {"unlisted word", words({"view", "1", "--theme", "solarized"}), ErrorKind::InvalidValue,
       "[possible values: one-dark, nord]"},
      {"listed words are exact unless asked", words({"view", "1", "--state", "OPEN"}), ErrorKind::InvalidValue},
      {"closed list is case-sensitive", words({"ask", "-p", "Claude", "x"}), ErrorKind::InvalidValue},
      {"negative unsigned", words({"view", "-1"}), ErrorKind::UnknownArgument},
      {"hex", words({"view", "0x10"}), ErrorKind::ValueValidation},
      {"leading zero", words({"view", "010"}), ErrorKind::ValueValidation},
      {"plus sign", words({"view", "+1"}), ErrorKind::ValueValidation},
      {"u64 overflow", words({"view", "18446744073709551616"}), ErrorKind::ValueValidation},
      {"u32 overflow", words({"nums", "--mode", "m", "--small", "4294967296"}), ErrorKind::ValueValidation},
      {"negative zero", words({"nums", "--mode", "m", "--signed", "-0"}), ErrorKind::ValueValidation},
      {"conflict", words({"draft", "-c", "--json"}), ErrorKind::ArgumentConflict},
      {"conflict with positional", words({"refs", "--list", "HEAD"}), ErrorKind::ArgumentConflict},
      {"requires", words({"draft", "--yes"}), ErrorKind::MissingRequiredArgument, "--create"},
      {"requires below", words({"draft", "branch", "-f"}), ErrorKind::MissingRequiredArgument, "--create"},
      {"non-global argument before its subcommand", words({"draft", "--force", "branch"}), ErrorKind::UnknownArgument},
      {"group allows one member", words({"nums", "--mode", "m", "--small", "1", "--signed", "2"}),
       ErrorKind::ArgumentConflict},
      {"custom parser refusal", words({"refs", ""}), ErrorKind::ValueValidation, "empty reference string"},
      {"nested subcommand in place of the positional", words({"group", "gamma", "resolve", "55"}),
       ErrorKind::MissingRequiredArgument, "<NUMBER>"},
      {"subcommand after -- is a word", words({"group", "--", "alpha"}), ErrorKind::UnknownArgument},
      {"not UTF-8 as a subcommand", {"tool", "\xff"}, ErrorKind::InvalidUtf8},
      {"not UTF-8 as a text value", {"tool", "view", "1", "-R", "a\xc3"}, ErrorKind::InvalidUtf8},
      {"not UTF-8 as an option name", {"tool", "view", "1", "--\xfe"}, ErrorKind::InvalidUtf8},
      {"not UTF-8 in a closed list", {"tool", "ask", "-p", "cl\xffude", "x"}, ErrorKind::InvalidValue,
       "'cl\xef\xbf\xbdude'"},
      {"not UTF-8 after an unknown option's '='", {"tool", "view", "1", "--bogus=a\xff"}, ErrorKind::UnknownArgument,
       "'--bogus=a\xef\xbf\xbd'"},
  };
  const Command cmd = sample();
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = cmd.parse(c.argv);
    // Every rejected line, help and version included, must come back in the error branch.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind(), c.kind) << m.error().text();
    // Only a fragment of the text is checked, so each case stays stable when the usage line
    // changes.
    EXPECT_NE(m.error().text().find(c.message_part), std::string::npos) << m.error().text();
  }
}

// word() is set only for unrecognized subcommands, at any depth. An unknown option leaves it
// empty.
TEST(Parser, UnknownCommandWordIsReportedAtAnyDepth) {
  const Command cmd = sample();
  EXPECT_EQ(cmd.parse(words({"prx"})).error().word(), "prx");
  EXPECT_EQ(cmd.parse(words({"group", "delta"})).error().word(), "delta");
  EXPECT_EQ(cmd.parse(words({"view", "--bogus"})).error().word(), std::nullopt);
}

TEST(Parser, ErrorTextCarriesUsageAndHint) {
  // "prx" names no subcommand, and the root has no positional to take it.
  auto m = sample().parse(words({"prx"}));
  // The usage line shows "<COMMAND>" because the root requires a subcommand.
  EXPECT_EQ(m.error().text(),
            "error: unrecognized subcommand 'prx'\n\nUsage: tool <COMMAND>\n\nFor more information, try '--help'.\n");
  // Usage errors exit with 2 and go to stderr.
  EXPECT_EQ(m.error().exit_code(), 2);
  EXPECT_TRUE(m.error().use_stderr());
}

TEST(Parser, DisplaysAndTheirStreams) {
  const Command cmd = sample();
  // A version display is an error value but exits with 0 and writes to stdout.
  auto version = cmd.parse(words({"--version"}));
  EXPECT_EQ(version.error().text(), "tool v1.2.3\n");
  EXPECT_EQ(version.error().exit_code(), 0);
  EXPECT_FALSE(version.error().use_stderr());

  // An empty line shows help but counts as a failure: exit code 2 on stderr.
  auto empty = cmd.parse(words({}));
  EXPECT_EQ(empty.error().exit_code(), 2);
  EXPECT_TRUE(empty.error().use_stderr());
  EXPECT_NE(empty.error().text().find("Usage: tool <COMMAND>\n"), std::string::npos)
      << empty.error().text();

  auto help = cmd.parse(words({"-h"}));
  EXPECT_EQ(help.error().exit_code(), 0);
  // -h starts with the short about text, and --help starts with the long one.
  EXPECT_EQ(help.error().text().rfind("A sample tool\n\n", 0), 0u);
  auto long_help = cmd.parse(words({"--help"}));
  EXPECT_EQ(long_help.error().text().rfind("A sample tool.\n\nWith a longer story.\n\n", 0), 0u);
  // The bare help subcommand gives the same text as --help.
  EXPECT_EQ(cmd.parse(words({"help"})).error().text(), long_help.error().text());
}

TEST(Parser, PrintWritesDisplaysToStdoutAndErrorsToStderr) {
  const Command cmd = sample();
  struct Case {
    std::vector<std::string> argv;
    bool to_stdout;
  };
  // Help and version go to stdout. The empty line and the unknown subcommand go to stderr.
  for (const Case& c : std::vector<Case>{{words({"--help"}), true},
                                         {words({"-V"}), true},
                                         {words({}), false},
                                         {words({"nope"}), false}}) {
    auto m = cmd.parse(c.argv);
    ASSERT_FALSE(m.has_value());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // print returns true for each of these cases, and its output must match text() exactly, with
    // nothing on the other stream.
    EXPECT_TRUE(m.error().print());
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.to_stdout ? out : err, m.error().text());
    EXPECT_EQ(c.to_stdout ? err : out, "");
  }
}

TEST(Parser, UsageNameFollowsTheProgramName) {
  // The base name "omb" of argv[0] becomes the usage name and carries down each level.
  auto m = sample().parse({"/usr/local/bin/omb", "group", "beta", "--help"});
  EXPECT_NE(m.error().text().find("Usage: omb group beta <ID>\n"), std::string::npos) << m.error().text();
}

// Each test sets only some of these variables, and a value left behind would reach every later
// call to sample().
class EnvParser : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("CLI_TEST_MODEL");
    unsetenv("CLI_TEST_FAST");
    unsetenv("CLI_TEST_PROVIDER");
  }
};

TEST_F(EnvParser, BindingsAreReadWhenTheDefinitionIsBuilt) {
  // The binding is captured when sample() builds the tree, so the later setenv is not seen.
  setenv("CLI_TEST_MODEL", "from-env", 1);
  const Command cmd = sample();
  setenv("CLI_TEST_MODEL", "later", 1);
  auto m = cmd.parse(words({"ask", "hi"}));
  ASSERT_TRUE(m.has_value());
  const ArgMatches& a = level(*m, {"ask"});
  EXPECT_EQ(a.get_string("model"), "from-env");
  EXPECT_EQ(a.value_source("model"), ValueSource::EnvVariable);

  // A typed value replaces the environment value and is marked CommandLine.
  auto typed = cmd.parse(words({"ask", "-m", "m2", "hi"}));
  EXPECT_EQ(level(*typed, {"ask"}).get_string("model"), "m2");
  EXPECT_EQ(level(*typed, {"ask"}).value_source("model"), ValueSource::CommandLine);
}

TEST_F(EnvParser, EmptyValueCountsAsSet) {
  // An empty variable still counts as set and gives an empty string.
  setenv("CLI_TEST_MODEL", "", 1);
  auto m = sample().parse(words({"ask"}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(level(*m, {"ask"}).get_string("model"), "");
}

TEST_F(EnvParser, FlagVariableMustBeTrueOrFalse) {
  const std::vector<std::pair<const char*, std::optional<bool>>> cases = {
      {"true", true}, {"false", false}, {"1", std::nullopt}, {"", std::nullopt}, {"TRUE", std::nullopt}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    setenv("CLI_TEST_FAST", value, 1);
    auto m = sample().parse(words({"ask", "hi"}));
    if (expected) {
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(level(*m, {"ask"}).get_flag("fast"), *expected);
    } else {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error().kind(), ErrorKind::InvalidValue);
    }
  }
}

TEST_F(EnvParser, ValueListAppliesToTheVariable) {
  // The choice parser is case-sensitive, so "OpenAI" is refused, while the hidden alias "claude"
  // is accepted.
  setenv("CLI_TEST_PROVIDER", "OpenAI", 1);
  auto bad = sample().parse(words({"ask", "hi"}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidValue);
  setenv("CLI_TEST_PROVIDER", "claude", 1);
  auto good = sample().parse(words({"ask", "hi"}));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*level(*good, {"ask"}).get_one<Provider>("provider"), Provider::Anthropic);
}

// Help shows the variable's name and never its current value.
TEST_F(EnvParser, HelpNamesTheVariableButNeverItsValue) {
  setenv("CLI_TEST_MODEL", "secret-value", 1);
  auto m = sample().parse(words({"ask", "--help"}));
  EXPECT_NE(m.error().text().find("[env: CLI_TEST_MODEL]"), std::string::npos) << m.error().text();
  EXPECT_EQ(m.error().text().find("secret-value"), std::string::npos);
}

TEST(ArgMatches, RemovingTakesValuesOut) {
  auto m = sample().parse(words({"view", "3", "-l", "a"}));
  ASSERT_TRUE(m.has_value());
  // remove_subcommand hands back the name and matches and leaves the parent with no subcommand.
  auto sub = m->remove_subcommand();
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(m->subcommand(), nullptr);
  ArgMatches& v = sub->second;
  // Each take helper removes the entry it reads, so number is gone afterwards.
  EXPECT_EQ(take_required<uint64_t>(v, "number"), 3u);
  EXPECT_FALSE(v.contains("number"));
  EXPECT_EQ(take_list<std::string>(v, "labels"), (std::vector<std::string>{"a"}));
  // An option that is absent gives a successful empty optional.
  EXPECT_EQ(take_optional<std::string>(v, "repo").value(), std::nullopt);
  EXPECT_EQ(take_flag(v, "json"), false);
  // json was already taken, so the second take fails with MissingRequiredArgument.
  auto gone = take_flag(v, "json");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message(), "the following required argument was not provided: json");
  EXPECT_EQ(gone.error().kind(), ErrorKind::MissingRequiredArgument);
  // state holds a string default, so taking it as a string succeeds.
  auto wrong = take_required<std::string>(v, "state");
  ASSERT_TRUE(wrong.has_value());
  auto mistyped = sample().parse(words({"view", "3"}));
  // number holds a uint64_t, so taking it as a string gives WrongType.
  auto bad = take_required<std::string>(*mistyped->subcommand()->matches, "number");
  EXPECT_EQ(bad.error().kind(), ErrorKind::WrongType);
}

TEST(ArgMatches, CopiesAreDeep) {
  auto m = sample().parse(words({"group", "beta", "4"}));
  ASSERT_TRUE(m.has_value());
  // After removing the subcommand from the original, the copy still shows the full path.
  ArgMatches copy = *m;
  m->remove_subcommand();
  EXPECT_EQ(matched_command_path(copy), (std::vector<std::string>{"group", "beta"}));
  EXPECT_TRUE(matched_command_path(*m).empty());
}

}  // namespace
}  // namespace ombrel_cli::cli
