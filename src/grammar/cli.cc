/*
 * Builds the program's whole command tree and turns parsed matches back into a Commands variant.
 * One table, top_level_commands, pairs each top-level name with its about texts, a builder and a
 * reader. augment_subcommands and command_for build from that table, and from_arg_matches_mut
 * dispatches through it by name. command builds every command completely, while command_for builds
 * only the command named by the first word and leaves the rest as outlines; both apply the root
 * settings last.
 */
#include "grammar/cli.h"

#include <functional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "build_info.h"

namespace ombrel_cli {
namespace {

using cli::Command;

// Paragraphs of a long about, joined by one empty line.
std::string paragraphs(std::initializer_list<std::string> parts) {
  // Example: {"a", "b"} gives "a\n\nb". The separator depends on `out` being non-empty, so {"",
  // "b"} gives just "b".
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += "\n\n";
    out += p;
  }
  return out;
}

// An examples paragraph: "Examples:" and one indented line per example.
std::string examples(std::initializer_list<const char*> lines) {
  // Example: {"x", "y"} gives "Examples:\n  x\n  y"; an empty list gives just "Examples:".
  std::string out = "Examples:";
  for (const char* line : lines) {
    out += "\n  ";
    out += line;
  }
  return out;
}

// Reads a payload with `read` and wraps it into its variant.
template <class Variant, class Payload>
std::expected<Commands, cli::Error> wrap(std::expected<Payload, cli::Error> payload) {
  // An error is passed on unchanged. On success the payload is wrapped first in the explicit
  // Variant, then in Commands; Payload is deduced from the argument.
  if (!payload) return std::unexpected(std::move(payload.error()));
  return Commands(Variant{std::move(*payload)});
}

// One row of the top-level table: the name and aliases used for lookup, the settings and texts,
// and the pair of functions that build and read the command.
struct TopLevel {
  const char* name;
  std::vector<const char*> aliases;
  // When true, append_top_level makes the command require a subcommand and show help when given no
  // arguments.
  bool subcommand_required;
  const char* about;
  // Held as a function, so the text is built only for commands built completely.
  std::function<std::string()> long_about;  // empty: none
  std::function<void(Command&)> build;
  // Receives only the command's own sub-matches, already removed from the root's matches.
  std::function<std::expected<Commands, cli::Error>(cli::ArgMatches&)> read;
};

// The 26 top-level commands in declaration order.
std::vector<TopLevel> top_level_commands() {
  using namespace commands;
  // Rows are added to the root in push order; the reserve of 26 matches the number of pushes
  // below.
  std::vector<TopLevel> list;
  list.reserve(26);
  // Each row's reader lambda must name the same command's read_ function and variant, or a match
  // would turn into the wrong Commands alternative.
  list.push_back({"auth", {}, true, "Manage Ombrel CLI credentials",
                  [] {
                    return paragraphs(
                        {"Manage the CLI Key and endpoint settings used by Ombrel platform commands.",
                         "Use `omb auth login` to save a Ombrel CLI Key, `omb auth status` to verify which credential "
                         "source is active, and `omb auth token` when scripts need to inspect the active token "
                         "state."});
                  },
                  build_auth, [](cli::ArgMatches& m) { return wrap<Auth>(read_auth(m)); }});
  list.push_back({"whoami", {}, false, "Show the active Ombrel identity",
                  [] {
                    return paragraphs({"Print the account returned by the public Ombrel API for the active credential.",
                                       "This is the quickest check that the configured API endpoint and token are "
                                       "valid in the current shell."});
                  },
                  build_whoami, [](cli::ArgMatches& m) { return wrap<Whoami>(read_whoami(m)); }});
  list.push_back({"status", {}, false, "Combined daily status: viewer, PRs, issues, and recent runs",
                  [] {
                    return paragraphs({"Show the daily work snapshot for the active Ombrel account.",
                                       "The output includes the viewer, account-level admin status, assigned or "
                                       "authored pull requests and issues, and recent CI and automation runs when the "
                                       "public API provides them."});
                  },
                  build_status, [](cli::ArgMatches& m) { return wrap<Status>(read_status(m)); }});
  // nullptr becomes an empty std::function, so append_top_level sets no long about for `clone`.
  list.push_back({"clone", {}, false, "Clone a Ombrel repository using system Git", nullptr, build_clone,
                  [](cli::ArgMatches& m) { return wrap<Clone>(read_clone(m)); }});
  list.push_back({"repo", {}, true, "Repositories",
                  [] {
                    return paragraphs({"Create, inspect, clone, fork, edit, and delete Ombrel repositories.",
                                       "Most commands accept OWNER/NAME directly, while commands with `-R/--repo` can "
                                       "infer the current repository from git remotes when omitted."});
                  },
                  build_repo, [](cli::ArgMatches& m) { return wrap<Repo>(read_repo(m)); }});
  list.push_back({"pr", {}, true, "Pull requests",
                  [] {
                    return paragraphs({"Work with Ombrel pull requests from the terminal.",
                                       "Use this group for listing, viewing, creating, reviewing, merging, checking "
                                       "out, and inspecting pull request status without opening the web UI."});
                  },
                  build_pr, [](cli::ArgMatches& m) { return wrap<Pr>(read_pr(m)); }});
  list.push_back({"issue", {}, true, "Issues",
                  [] {
                    return paragraphs({"Work with Ombrel issues and issue timelines.",
                                       "Use this group for daily issue triage: list, create, comment, label, close, "
                                       "reopen, and inspect issue activity."});
                  },
                  build_issue, [](cli::ArgMatches& m) { return wrap<Issue>(read_issue(m)); }});
  list.push_back({"stack", {}, true, "Stacked pull request workflow",
                  [] {
                    return paragraphs({"Manage stacked pull request metadata and navigation.",
                                       "The stack commands are optimized for developers working across dependent "
                                       "branches: create stack branches, track parent pull requests, move to the next "
                                       "or previous branch, restack, and submit."});
                  },
                  build_stack, [](cli::ArgMatches& m) { return wrap<Stack>(read_stack(m)); }});
  list.push_back({"org", {}, true, "Organizations",
                  [] {
                    return paragraphs({"Inspect organizations and manage organization-level settings exposed by the "
                                       "public API.",
                                       "Use this for organization lists, members, and org-scoped actions secrets or "
                                       "variables."});
                  },
                  build_org, [](cli::ArgMatches& m) { return wrap<Org>(read_org(m)); }});
  list.push_back({"profile", {}, true, "User profiles",
                  [] {
                    return paragraphs({"Inspect Ombrel user profiles and follow users.",
                                       "This group is for lightweight social and identity actions that are commonly "
                                       "needed while reviewing repositories or pull requests."});
                  },
                  build_profile, [](cli::ArgMatches& m) { return wrap<Profile>(read_profile(m)); }});
  list.push_back({"ssh-key", {}, true, "SSH keys",
                  [] {
                    return paragraphs({"Manage SSH public keys for the active Ombrel account.",
                                       "Use this to list registered keys, add a new public key, or remove an old key "
                                       "used for git over SSH."});
                  },
                  build_ssh_key, [](cli::ArgMatches& m) { return wrap<SshKey>(read_ssh_key(m)); }});
  list.push_back({"ci", {}, true, "CI jobs and logs",
                  [] {
                    return paragraphs({"Inspect and operate CI jobs exposed by Ombrel.",
                                       "This group covers the most common daily CI actions: list runs for a "
                                       "repository, view a run, stream logs, watch for completion, cancel a run, and "
                                       "inspect usage."});
                  },
                  build_ci, [](cli::ArgMatches& m) { return wrap<Ci>(read_ci(m)); }});
  list.push_back({"actions", {}, true, "Actions workflow discovery, secrets, and variables",
                  [] {
                    return paragraphs({"Inspect workflow dispatch options and manage repository actions secrets and "
                                       "variables.",
                                       "Use these commands to discover runnable workflows at a branch, tag, or commit "
                                       "and to manage key/value configuration used by repository automation."});
                  },
                  build_actions, [](cli::ArgMatches& m) { return wrap<Actions>(read_actions(m)); }});
  list.push_back({"automation", {}, true, "Automations",
                  [] {
                    return paragraphs({"Inspect and toggle Ombrel automations.",
                                       "Use this for daily operational checks such as listing automation definitions, "
                                       "viewing recent runs, and enabling or disabling a workflow."});
                  },
                  build_automation, [](cli::ArgMatches& m) { return wrap<Automation>(read_automation(m)); }});
  list.push_back({"bot", {}, true, "Bots",
                  [] {
                    return paragraphs({"Inspect bot accounts visible to the active account.",
                                       "Automation and CI credentials are minted internally as short-lived, run-scoped "
                                       "tokens and are not exposed through this command group."});
                  },
                  build_bot, [](cli::ArgMatches& m) { return wrap<Bot>(read_bot(m)); }});
  // "b" and "link" name `browse` both in parsing and in command_for's first-word lookup.
  list.push_back({"browse", {"b", "link"}, true, "Print a dashboard URL for a Ombrel resource",
                  [] {
                    // The std::string on the left lets the character-array parts be joined with +;
                    // the default URL is read each time the text is built.
                    return paragraphs({"Print the web URL for a Ombrel repository, pull request, or issue.",
                                       std::string("Browse uses the Ombrel web URL setting, which defaults to ") +
                                           kDefaultWebUrl + ", while API calls use the separate public API endpoint."});
                  },
                  build_browse, [](cli::ArgMatches& m) { return wrap<Browse>(read_browse(m)); }});
  list.push_back({"app", {}, true, "Show panels and track pull requests in the Ombrel app's session",
                  [] {
                    return paragraphs({"Talk to the Ombrel app about the session this command runs in, locally or in a "
                                       "cloud session.",
                                       "Show a tab of the session's panel (changes, files, terminal, pr), show a pull "
                                       "request there, and attach pull requests so the app tracks them with the "
                                       "session."});
                  },
                  build_app, [](cli::ArgMatches& m) { return wrap<App>(read_app(m)); }});
  list.push_back({"api", {}, false, "Raw Ombrel API passthrough",
                  [] {
                    return paragraphs({"Send an HTTP request to the configured public Ombrel API endpoint.",
                                       "This is useful for scripting against public endpoints that do not yet have a "
                                       "first-class CLI command. It is not a private platform or gRPC passthrough."});
                  },
                  build_api, [](cli::ArgMatches& m) { return wrap<Api>(read_api(m)); }});
  list.push_back({"about", {}, false, "Show Ombrel CLI copyright and license information",
                  [] {
                    return paragraphs({"Print the Ombrel banner, copyright holder, license notice, and community "
                                       "Discord link.",
                                       "Use `--json` to print the same metadata as a JSON object. This command is "
                                       "intentionally offline and does not require authentication."});
                  },
                  build_about, [](cli::ArgMatches& m) { return wrap<About>(read_about(m)); }});
  list.push_back({"version", {}, false,
                  "Show version information, check for updates, or install the latest release",
                  [] {
                    return paragraphs({"Print Ombrel CLI version and license information, check the installed package "
                                       "for updates, or update it to the latest release.",
                                       "Update checks detect Homebrew, npm, and uv installations. Use `--json` for "
                                       "non-interactive, machine-readable output."});
                  },
                  build_version, [](cli::ArgMatches& m) { return wrap<Version>(read_version(m)); }});
  // The "ai" alias is why the tests can parse "ai hello" as an `ask` record.
  list.push_back({"ask", {"ai"}, false, "Ask a direct AI provider for quick help with Git and Ombrel commands",
                  [] {
                    return paragraphs({"Ask a direct AI endpoint for quick help with Git and other Ombrel CLI commands.",
                                       "`omb ask` accepts a natural-language query after its flags. Use `omb ask "
                                       "--reconfigure` for interactive endpoint configuration."});
                  },
                  build_ask, [](cli::ArgMatches& m) { return wrap<Ask>(read_ask(m)); }});
  list.push_back({"agent", {}, false, "Instruct a local agent CLI to perform work in the current context",
                  [] {
                    return paragraphs({"Agent instructs your local agent CLI to do some work in the current context.",
                                       "Agent runs non-interactively with provider-specific full-access or "
                                       "auto-approval settings so it can modify Git state and use the network. Run it "
                                       "only in repositories you trust."});
                  },
                  build_agent, [](cli::ArgMatches& m) { return wrap<Agent>(read_agent(m)); }});
  // `skill` requires one of its subcommands and has no long about.
  list.push_back({"skill", {}, true, "Manage the Ombrel CLI skill for local agent CLIs", nullptr, build_skill,
                  [](cli::ArgMatches& m) { return wrap<Skill>(read_skill(m)); }});
  // The examples paragraph comes last and is joined with an empty line like any other paragraph.
  list.push_back({"explain", {}, false, "Explain the changes in a commit, range, pull request, or current diff",
                  [] {
                    return paragraphs(
                        {"Explain a commit, commit range, pull request diff, or the current working tree.",
                         "Without a reference, this command summarizes the current diff. Use `--list` to select a "
                         "commit interactively, or `--query` to ask a focused question about the selected changes.",
                         examples({"omb explain", "omb explain --staged", "omb explain HEAD~1",
                                   "omb explain main..feature", "omb explain main...feature",
                                   "omb explain main feature", "omb explain main..-",
                                   "omb explain 73 --origin owner/repo",
                                   "omb explain --json --query \"what changed?\" main feature"})});
                  },
                  build_explain, [](cli::ArgMatches& m) { return wrap<Explain>(read_explain(m)); }});
  list.push_back({"draft", {}, false, "Draft commit messages or branch names from the current diff",
                  [] {
                    return paragraphs(
                        {"Generate a commit message or branch name using the configured AI provider.",
                         "Without a subcommand, staged changes are preferred and Ombrel drafts a commit message, "
                         "falling back to the unstaged diff when nothing is staged. Use `omb draft branch` to "
                         "generate a branch name. Add `--context` when the diff alone does not explain the intent. "
                         "Pass `-c/--create` to create the drafted result after confirmation and `-y/--yes` to skip "
                         "confirmation."});
                  },
                  build_draft, [](cli::ArgMatches& m) { return wrap<Draft>(read_draft(m)); }});
  // "d" is also an alias of `skill uninstall`, but only inside `skill`, so it never competes with
  // this top-level alias.
  list.push_back({"diff", {"d", "review", "r"}, false,
                  "Launch interactive side-by-side diff viewer or print a unified diff with --json",
                  [] {
                    return paragraphs(
                        {"Open Ombrel's interactive side-by-side diff viewer for commits, ranges, pull requests, or "
                         "the working tree.",
                         "Without `--json`, the diff viewer auto-detects git or vz repositories and supports file "
                         "filtering, PR detection, stacked views, themes, focus paths, watching, and wrapping. With "
                         "`--json`, Ombrel skips the interactive UI and prints `{ \"diff\": \"...\" }` for agents and "
                         "scripts.",
                         examples({"omb diff", "omb diff --json", "omb diff HEAD~1", "omb diff main..feature",
                                   "omb diff main...feature", "omb diff main feature", "omb diff main..-",
                                   "omb diff 73 --origin owner/repo", "omb diff --pr 73",
                                   "omb diff --json main feature"})});
                  },
                  build_diff, [](cli::ArgMatches& m) { return wrap<Diff>(read_diff(m)); }});
  // The vector is built anew on every call, so each caller gets its own rows.
  return list;
}

}  // namespace

// The chat URL is wrapped in a terminal colour escape, with a reset after it, so that colouring
// ends before any following output.
std::string root_about_text() {
  return std::string(
             "Ombrel is the daily command line for repository work, pull requests, issues, CI, and AI-assisted "
             "developer tasks.\n"
             "The platform commands talk to the public Ombrel API endpoint. The AI commands use local configuration, "
             "environment variables, or local CLI providers.\n"
             "\n"
             "Tip: Join the Ombrel community Discord: \x1b[38;2;110;231;183m") +
         kCommunityChatUrl + "\x1b[0m";
}

namespace {

// An exact, case-sensitive comparison against the primary name and each alias.
bool is_named(const TopLevel& t, std::string_view word) {
  if (word == t.name) return true;
  for (const char* alias : t.aliases) {
    if (word == alias) return true;
  }
  return false;
}

// Which top-level commands append_top_level defines completely; the others
// are outlines: name, about, aliases and settings, which is all that the
// root's help and errors show of them, without arguments, subcommands or
// long about.
struct CompleteCommands {
  // When set, every row is complete, whatever `only` points to.
  bool all = false;
  const TopLevel* only = nullptr;  // when not `all`; null: none
};

// Each row gets a fresh Command. Only complete rows get their arguments and long about, while
// settings, about and aliases are set on every row, so the root's help and errors look the same
// whether a command is complete or an outline.
Command append_top_level(Command root, const std::vector<TopLevel>& list, CompleteCommands which) {
  // Counts the subcommands already on the root, so the reserve covers the existing ones plus the
  // new ones.
  root.reserve_subcommands(root.subcommands().size() + list.size());
  for (const TopLevel& t : list) {
    // `only` is compared by address, so it must point into this same `list`; a row from another
    // call of top_level_commands never matches.
    const bool complete = which.all || which.only == &t;
    Command cmd(t.name);
    if (complete) t.build(cmd);
    // Outlines get these settings too, because root-level errors and help report them.
    if (t.subcommand_required) cmd.subcommand_required(true).arg_required_else_help(true);
    cmd.about(t.about);
    if (complete && t.long_about) cmd.long_about(t.long_about());
    // Aliases go on outlines as well, so a first word that is an alias still reaches its command.
    for (const char* alias : t.aliases) cmd.alias(alias);
    root.subcommand(std::move(cmd));
  }
  return root;
}

// The same root text serves as both about and long about; the root requires a subcommand, shows
// help with no arguments, and reports kCliVersion.
Command with_root_settings(Command root) {
  std::string about = root_about_text();
  return std::move(root)
      .subcommand_required(true)
      .arg_required_else_help(true)
      .about(about)
      .long_about(about)
      .version(kCliVersion);
}

}  // namespace

// Every command is complete here, which makes this the full tree that Cli::command uses.
Command Commands::augment_subcommands(Command root) {
  return append_top_level(std::move(root), top_level_commands(), CompleteCommands{.all = true});
}

// Only primary names are compared, as in read_skill; each call rebuilds the table.
std::expected<Commands, cli::Error> Commands::from_arg_matches_mut(cli::ArgMatches& matches) {
  auto sub = matches.remove_subcommand();
  if (!sub) return std::unexpected(cli::missing_subcommand_error());
  auto& [name, sub_matches] = *sub;
  for (const TopLevel& t : top_level_commands()) {
    if (name == t.name) return t.read(sub_matches);
  }
  return std::unexpected(cli::unrecognized_subcommand_error(name));
}

// The full tree: every top-level command with all its arguments and subcommands.
Command Cli::command() { return with_root_settings(Commands::augment_subcommands(Command(kProgramName))); }

Command Cli::command_for(std::span<const std::string> argv) {
  // The list stays alive through append_top_level, because `which.only` points into it.
  const std::vector<TopLevel> list = top_level_commands();
  // The root takes no argument of its own, so any first word but a command
  // name or "help" ends parsing at the root (its help, the version, or an
  // error), which needs no command's definition: all of them are outlines.
  if (argv.size() > 1 && argv[1] == "help") return command();
  // Starts with `all` false and `only` null, so with no matching first word every command stays an
  // outline.
  CompleteCommands which;
  if (argv.size() > 1) {
    for (const TopLevel& t : list) {
      // There is no break, but the names and aliases in the table are all distinct, so at most one
      // row matches.
      if (is_named(t, argv[1])) which.only = &t;
    }
  }
  // Example: {"omb", "pr", "list"} builds only `pr` completely; {"omb", "--version"} matches no
  // row and builds outlines only. argv[0] is never looked at.
  return with_root_settings(append_top_level(Command(kProgramName), list, which));
}

// Root matches carry only the subcommand, so the result is Commands wrapped in Cli, with any error
// passed through.
std::expected<Cli, cli::Error> Cli::from_arg_matches_mut(cli::ArgMatches& matches) {
  auto commands = Commands::from_arg_matches_mut(matches);
  if (!commands) return std::unexpected(std::move(commands.error()));
  return Cli{std::move(*commands)};
}

}  // namespace ombrel_cli
