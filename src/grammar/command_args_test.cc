/*
 * Checks the argument grammar of about, version, explain, draft and diff from argv to record.
 * expect_records parses each argv and compares the record the reader builds with the expected one.
 * expect_rejections parses each argv and checks the ErrorKind and, where given, a text the error
 * message should include. The Readers tests call the readers directly on hand-built ArgMatches to
 * pin down which field fails first and what the subcommand readers report.
 */
#include "grammar/command_args.h"

#include <gtest/gtest.h>

#include "grammar/cli_test_util.h"

namespace ombrel_cli {
namespace {

using commit_reference::MergeBaseRange;
using commit_reference::Range;
using commit_reference::RangeWithWorkingTree;
using commit_reference::Single;
using cli::ErrorKind;
using testing::Argv;
using testing::expect_records;
using testing::expect_rejections;

TEST(AboutAndVersion, Records) {
  expect_records<commands::About>({
      {{"about"}, {{false}}},
      {{"about", "--json"}, {{true}}},
  });
  // The last two cases show that --json and update may come in either order, because --json is
  // global on version.
  expect_records<commands::Version>({
      {{"version"}, {std::nullopt, false}},
      {{"version", "--json"}, {std::nullopt, true}},
      {{"version", "check"}, {VersionCheck{}, false}},
      {{"version", "update", "-y"}, {VersionUpdate{true}, false}},
      {{"version", "update", "--json"}, {VersionUpdate{false}, true}},
      {{"version", "--json", "update"}, {VersionUpdate{false}, true}},
  });
}

TEST(AboutAndVersion, Rejections) {
  // --yes is declared only on update, so it is unknown both after check and before update; upgrade
  // is not a subcommand of version.
  expect_rejections({
      {{"about", "extra"}, ErrorKind::UnknownArgument},
      {{"version", "check", "--yes"}, ErrorKind::UnknownArgument, "'--yes'"},
      {{"version", "--yes", "update"}, ErrorKind::UnknownArgument, "'--yes'"},
      {{"version", "upgrade"}, ErrorKind::InvalidSubcommand, "'upgrade'"},
      {{"version", "--json", "--json"}, ErrorKind::ArgumentRepeated},
  });
}

TEST(Explain, Records) {
  using commands::Explain;
  // Each textual form maps to its own CommitReference alternative. "-qwhy" shows a short option
  // taking its value attached.
  expect_records<Explain>({
      {{"explain"}, Explain{}},
      {{"explain", "HEAD~1"}, Explain{.references = {Single{"HEAD~1"}}}},
      {{"explain", "main..feature"}, Explain{.references = {Range{"main", "feature"}}}},
      {{"explain", "main...feature"}, Explain{.references = {MergeBaseRange{"main", "feature"}}}},
      {{"explain", "main", "feature"}, Explain{.references = {Single{"main"}, Single{"feature"}}}},
      {{"explain", "main..-"}, Explain{.references = {RangeWithWorkingTree{"main"}}}},
      {{"explain", "--staged", "main", "feature"},
       Explain{.references = {Single{"main"}, Single{"feature"}}, .staged = true}},
      {{"explain", "--list"}, Explain{.list = true}},
      {{"explain", "73", "--origin", "owner/repo", "-q", "what changed?"},
       Explain{.references = {Single{"73"}}, .query = "what changed?", .origin = "owner/repo"}},
      {{"explain", "--json", "--query", "what changed?", "main", "feature"},
       Explain{.references = {Single{"main"}, Single{"feature"}}, .query = "what changed?", .output = {true}}},
      {{"explain", "-qwhy"}, Explain{.query = "why"}},
  });
}

TEST(Explain, Rejections) {
  // A third positional is reported as an unknown argument naming it. An empty ref fails inside the
  // value parser with the reference parser's own message.
  expect_rejections({
      {{"explain", "a", "b", "c"}, ErrorKind::UnknownArgument, "'c'"},
      {{"explain", "--list", "HEAD"}, ErrorKind::ArgumentConflict},
      {{"explain", ""}, ErrorKind::ValueValidation, "empty reference string"},
      {{"explain", "--query"}, ErrorKind::NoValue},
      {{"explain", "--staged", "--staged"}, ErrorKind::ArgumentRepeated},
      {{"explain", "\xc3\x28"}, ErrorKind::InvalidUtf8},
  });
}

TEST(Draft, Records) {
  using commands::Draft;
  // The last case shows that -c given before the subcommand still fills the parent's create field.
  expect_records<Draft>({
      {{"draft"}, Draft{}},
      {{"draft", "branch"}, Draft{.command = DraftBranch{false}}},
      {{"draft", "-c", "-y"}, Draft{.create = true, .yes = true}},
      {{"draft", "--json"}, Draft{.json = true}},
      {{"draft", "branch", "-c", "-f"}, Draft{.command = DraftBranch{true}, .create = true}},
      {{"draft", "branch", "-c", "-y"}, Draft{.command = DraftBranch{false}, .create = true, .yes = true}},
      {{"draft", "branch", "--context", "hotfix"}, Draft{.command = DraftBranch{false}, .context = "hotfix"}},
      {{"draft", "-c", "branch", "-f"}, Draft{.command = DraftBranch{true}, .create = true}},
  });
}

TEST(Draft, Rejections) {
  // -y and -f both require --create. --force exists only on branch, so before the subcommand it is
  // unknown, and commit is not a draft subcommand.
  expect_rejections({
      {{"draft", "--yes"}, ErrorKind::MissingRequiredArgument, "--create"},
      {{"draft", "-c", "--json"}, ErrorKind::ArgumentConflict},
      {{"draft", "branch", "-f"}, ErrorKind::MissingRequiredArgument, "--create"},
      {{"draft", "--force", "branch"}, ErrorKind::UnknownArgument},
      {{"draft", "commit"}, ErrorKind::InvalidSubcommand, "'commit'"},
  });
}

TEST(Diff, Records) {
  using commands::Diff;
  // Themes keep their text as typed, including upper case and the --theme= form. Repeated -f
  // values collect in order, and d, review and r parse to the same Diff record as diff.
  expect_records<Diff>({
      {{"diff"}, Diff{}},
      {{"diff", "HEAD~1"}, Diff{.references = {Single{"HEAD~1"}}}},
      {{"diff", "main..feature"}, Diff{.references = {Range{"main", "feature"}}}},
      {{"diff", "main...feature"}, Diff{.references = {MergeBaseRange{"main", "feature"}}}},
      {{"diff", "main", "feature"}, Diff{.references = {Single{"main"}, Single{"feature"}}}},
      {{"diff", "main..-"}, Diff{.references = {RangeWithWorkingTree{"main"}}}},
      {{"diff", "--pr", "73"}, Diff{.pr = "73"}},
      {{"diff", "73", "--origin", "owner/repo"}, Diff{.references = {Single{"73"}}, .origin = "owner/repo"}},
      {{"diff", "-f", "docs/a.md", "--file", "docs/b.md"},
       Diff{.file = std::vector<std::string>{"docs/a.md", "docs/b.md"}}},
      {{"diff", "-f", "docs/a.md", "main"},
       Diff{.references = {Single{"main"}}, .file = std::vector<std::string>{"docs/a.md"}}},
      {{"diff", "--theme", "nord"}, Diff{.theme = "nord"}},
      {{"diff", "-t", "NORD"}, Diff{.theme = "NORD"}},
      {{"diff", "--theme=Nord"}, Diff{.theme = "Nord"}},
      {{"diff", "-t", "mocha"}, Diff{.theme = "mocha"}},
      {{"diff", "--theme", "onedark"}, Diff{.theme = "onedark"}},
      {{"diff", "--theme", "One_Dark"}, Diff{.theme = "One_Dark"}},
      {{"diff", "--stacked", "--watch", "--wrap", "--focus", "docs/guide.md"},
       Diff{.watch = true, .stacked = true, .focus = "docs/guide.md", .wrap = true}},
      {{"diff", "--json", "main", "feature"},
       Diff{.references = {Single{"main"}, Single{"feature"}}, .output = {true}}},
      {{"diff", "--detect-pr"}, Diff{.detect_pr = true}},
      {{"d", "-w"}, Diff{.watch = true}},
      {{"review"}, Diff{}},
      {{"r"}, Diff{}},
  });
}

TEST(Diff, Rejections) {
  // Only the canonical theme names appear, in the order theme_value_parser declares them; aliases
  // are accepted but never listed.
  const std::string names =
      "[possible values: default-dark, default-light, catppuccin-mocha, catppuccin-latte, dracula, nord, "
      "gruvbox-dark, gruvbox-light, one-dark, solarized-dark, solarized-light]";
  expect_rejections({
      {{"diff", "a", "b", "c"}, ErrorKind::UnknownArgument},
      {{"diff", "--pr", "73", "--detect-pr"}, ErrorKind::ArgumentConflict},
      {{"diff", "--theme", "solarized"}, ErrorKind::InvalidValue, "'solarized'"},
      {{"diff", "--theme", "one-darker"}, ErrorKind::InvalidValue, names},
      {{"diff", "--theme", "dark", "--theme", "light"}, ErrorKind::ArgumentRepeated},
      {{"diff", ""}, ErrorKind::ValueValidation, "empty reference string"},
      {{"diff", "--pr"}, ErrorKind::NoValue},
      {{"diff", "--wrap", "--wrap"}, ErrorKind::ArgumentRepeated},
  });
}

TEST(Readers, AbsentFlagsAreRequiredArguments) {
  // Each case pairs a reader with the id of the first flag it reads. Lists, optional values and
  // optional subcommands may be absent, so empty matches first fail at that flag.
  const std::vector<std::pair<std::function<std::optional<cli::Error>(cli::ArgMatches&)>, std::string>> cases = {
      {[](cli::ArgMatches& m) { auto r = read_about(m); return r ? std::nullopt : std::optional(r.error()); }, "json"},
      {[](cli::ArgMatches& m) { auto r = read_version(m); return r ? std::nullopt : std::optional(r.error()); },
       "json"},
      {[](cli::ArgMatches& m) { auto r = read_explain(m); return r ? std::nullopt : std::optional(r.error()); },
       "staged"},
      {[](cli::ArgMatches& m) { auto r = read_draft(m); return r ? std::nullopt : std::optional(r.error()); },
       "create"},
      {[](cli::ArgMatches& m) { auto r = read_diff(m); return r ? std::nullopt : std::optional(r.error()); },
       "detect_pr"},
  };
  for (const auto& [read, id] : cases) {
    cli::ArgMatches empty;
    auto error = read(empty);
    ASSERT_TRUE(error.has_value()) << id;
    EXPECT_EQ(error->message(), "the following required argument was not provided: " + id);
  }
}

TEST(Readers, SubcommandReaders) {
  // Empty matches hold no subcommand, so both readers report a missing subcommand. A name outside
  // a reader's set becomes unrecognized, with the name quoted.
  cli::ArgMatches none;
  EXPECT_EQ(read_version_command(none).error().message(), "a subcommand is required but one was not provided");
  EXPECT_EQ(read_draft_subcommand(none).error().kind(), ErrorKind::MissingSubcommand);
  cli::ArgMatches other;
  other.set_subcommand("nope", cli::ArgMatches());
  EXPECT_EQ(read_version_command(other).error().message(), "the subcommand 'nope' wasn't recognized");
  cli::ArgMatches other2;
  other2.set_subcommand("check2", cli::ArgMatches());
  EXPECT_EQ(read_draft_subcommand(other2).error().message(), "the subcommand 'check2' wasn't recognized");
}

}  // namespace
}  // namespace ombrel_cli
