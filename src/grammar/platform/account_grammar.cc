// `auth`, `whoami`, `status`, `stack`, `org`, `profile` and `ssh-key`.
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace {

// ---- auth ----

void build_login(cli::Command& cmd) {
  // Help names each variable but never shows its value (the key is secret).
  cmd.arg(text_option("api_key", "api-key")
              .env("OMBREL_API_KEY")
              .help("Ombrel CLI Key. In --json mode, pass this or set OMBREL_API_KEY"));
  // Like the key, this falls back to OMBREL_API_ENDPOINT when the option is not typed. A typed
  // value takes precedence over the variable, as the environment test shows for the key.
  cmd.arg(text_option("api_endpoint", "api-endpoint").env("OMBREL_API_ENDPOINT"));
  cmd.arg(text_option("web_url", "web-url").env("OMBREL_WEB_URL"));
  build_json(cmd);
}

// Reads each field by argument id (the first text_option parameter, with an underscore), not by
// the dashed long name, so every id here must match the one build_login registered. finish turns
// the filled AuthLogin into the AuthCommand result.
std::expected<AuthCommand, cli::Error> read_login(cli::ArgMatches& m) {
  FieldReader r(m);
  AuthLogin v;
  // With neither --api-key nor OMBREL_API_KEY, the field stays empty: `auth login` alone yields
  // AuthLogin{} once the tests clear the environment.
  r.optional(v.api_key, "api_key");
  r.optional(v.api_endpoint, "api_endpoint");
  r.optional(v.web_url, "web_url");
  r.json(v.json);
  return r.finish<AuthCommand>(std::move(v));
}

// Adds only --show and --json; read_token reads both back by the same ids.
void build_token(cli::Command& cmd) {
  cmd.arg(plain_flag("show", "show"));
  build_json(cmd);
}

std::expected<AuthCommand, cli::Error> read_token(cli::ArgMatches& m) {
  FieldReader r(m);
  AuthToken v;
  r.flag(v.show, "show");
  r.json(v.json);
  return r.finish<AuthCommand>(std::move(v));
}

// Each row pairs a subcommand name and help with the builder that declares its arguments and the
// reader that turns matches into an AuthCommand. build_auth and read_auth both walk this one
// table, so declared and read names stay in step. logout and status take only --json through
// read_json_only.
constexpr SubcommandSpec<AuthCommand> kAuth[] = {
    {"login", "Save a Ombrel CLI Key and optional endpoints", build_login, read_login},
    {"logout", "Remove saved Ombrel CLI credentials", build_json,
     read_json_only<AuthCommand, AuthLogout>},
    {"status", "Show credential status", build_json, read_json_only<AuthCommand, AuthStatus>},
    {"token", "Print the active token source. Does not reveal token material unless --show is set",
     build_token, read_token},
};

// ---- stack ----

using StackResult = std::expected<StackCommand, cli::Error>;

// branch is read as required, so `stack create` with no branch is rejected with
// MissingRequiredArgument.
void build_stack_create(cli::Command& cmd) {
  cmd.arg(text_positional("branch"));
  build_json(cmd);
}

StackResult read_stack_create(cli::ArgMatches& m) {
  FieldReader r(m);
  StackCreate v;
  r.required(v.branch, "branch");
  r.json(v.json);
  return r.finish<StackCommand>(std::move(v));
}

// Copies id into long_name before moving either, because both moves sit in one call whose argument
// order is unspecified. The long name therefore equals the id: "pull" gives --pull. The u64 parser
// accepts 18446744073709551615 and rejects "x" and 18446744073709551616.
cli::Arg pull_number_option(std::string id) {
  std::string long_name = id;
  return text_option(std::move(id), std::move(long_name)).value_parser(cli::ValueParser::u64());
}

void build_track(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(pull_number_option("pull"));
  cmd.arg(pull_number_option("parent"));
  // Giving --clear together with --parent fails with ArgumentConflict; --clear has no conflict
  // rule against --pull or -R.
  cmd.arg(plain_flag("clear", "clear").conflicts_with("parent"));
  build_json(cmd);
}

// pull and parent stay unset when absent, so `track --clear` yields StackTrack{.clear = true} and
// nothing else.
StackResult read_track(cli::ArgMatches& m) {
  FieldReader r(m);
  StackTrack v;
  r.repo(v.repo);
  r.optional(v.pull, "pull");
  r.optional(v.parent, "parent");
  r.flag(v.clear, "clear");
  r.json(v.json);
  return r.finish<StackCommand>(std::move(v));
}

// Takes the same pull and parent options as track but no --clear, so sync has no conflict rule.
void build_sync(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(pull_number_option("pull"));
  cmd.arg(pull_number_option("parent"));
  build_json(cmd);
}

StackResult read_sync(cli::ArgMatches& m) {
  FieldReader r(m);
  StackSync v;
  r.repo(v.repo);
  r.optional(v.pull, "pull");
  r.optional(v.parent, "parent");
  r.json(v.json);
  return r.finish<StackCommand>(std::move(v));
}

// --draft is the only option submit adds beyond -R and --json.
void build_submit(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(plain_flag("draft", "draft"));
  build_json(cmd);
}

StackResult read_submit(cli::ArgMatches& m) {
  FieldReader r(m);
  StackSubmit v;
  r.repo(v.repo);
  r.flag(v.draft, "draft");
  r.json(v.json);
  return r.finish<StackCommand>(std::move(v));
}

// log, next, prev and restack share build_repo_json and read_repo_json and differ only in the
// struct the reader fills. A new repo-and-json subcommand therefore needs only a new row and a new
// type.
constexpr SubcommandSpec<StackCommand> kStack[] = {
    {"create", "Create a branch intended for a pull request stack", build_stack_create,
     read_stack_create},
    {"track", "Track parent metadata for a stacked pull request", build_track, read_track},
    {"log", "Show the stack around the current branch or repository", build_repo_json,
     read_repo_json<StackCommand, StackLog>},
    {"next", "Check out the next branch in the stack", build_repo_json,
     read_repo_json<StackCommand, StackNext>},
    {"prev", "Check out the previous branch in the stack", build_repo_json,
     read_repo_json<StackCommand, StackPrev>},
    {"restack", "Rebase or restack the current branch series", build_repo_json,
     read_repo_json<StackCommand, StackRestack>},
    {"sync", "Sync child stack metadata for a pull request", build_sync, read_sync},
    {"submit", "Submit the current stack branch as a pull request", build_submit, read_submit},
};

// ---- org ----

using OrgResult = std::expected<OrgCommand, cli::Error>;

// Declares the ORG positional and --json. view's reader requires org, so `org view` alone is
// MissingRequiredArgument.
void build_org_json(cli::Command& cmd) {
  cmd.arg(text_positional("org"));
  build_json(cmd);
}

OrgResult read_org_view(cli::ArgMatches& m) {
  FieldReader r(m);
  OrgView v;
  r.required(v.org, "org");
  r.json(v.json);
  return r.finish<OrgCommand>(std::move(v));
}

// Pagination options sit between ORG and --json, and r.pagination fills them; for example, --page
// 3 gives .pagination.page = 3.
void build_members(cli::Command& cmd) {
  cmd.arg(text_positional("org"));
  build_pagination_args(cmd);
  build_json(cmd);
}

OrgResult read_members(cli::ArgMatches& m) {
  FieldReader r(m);
  OrgMembers v;
  r.required(v.org, "org");
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<OrgCommand>(std::move(v));
}

// `org secret ORG ...` and `org variable ORG ...`.
void build_org_keys(cli::Command& cmd) {
  // ORG is declared before the key-value arguments, so it is the first positional after `secret`
  // or `variable`.
  cmd.arg(text_positional("org"));
  build_org_key_value(cmd);
}

// T is OrgSecret or OrgVariable. Each needs an org string and a command member that receives
// read_org_key_value's result.
template <class T>
OrgResult read_org_keys(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.org, "org");
  // Skips the nested key-value read once reading org has failed, so the command is not read from
  // matches whose org already errored.
  if (!r.failed()) r.nested(read_org_key_value(m), v.command);
  return r.finish<OrgCommand>(std::move(v));
}

// list takes only --json. secret and variable share one builder and one reader and differ only in
// T.
constexpr SubcommandSpec<OrgCommand> kOrg[] = {
    {"list", "List organizations visible to the active account", build_json,
     read_json_only<OrgCommand, OrgList>},
    {"view", "Show organization details", build_org_json, read_org_view},
    {"members", "List organization members", build_members, read_members},
    {"secret", "Manage organization actions secrets", build_org_keys, read_org_keys<OrgSecret>},
    {"variable", "Manage organization actions variables", build_org_keys,
     read_org_keys<OrgVariable>},
};

// ---- profile ----

void build_login_positional(cli::Command& cmd) {
  cmd.arg(text_positional("login"));
  build_json(cmd);
}

// One reader serves view and follow: T picks the ProfileCommand alternative. Both require a login,
// so `profile follow` alone is MissingRequiredArgument.
template <class T>
std::expected<ProfileCommand, cli::Error> read_profile_login(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.login, "login");
  r.json(v.json);
  return r.finish<ProfileCommand>(std::move(v));
}

constexpr SubcommandSpec<ProfileCommand> kProfile[] = {
    {"view", "Show a user profile", build_login_positional, read_profile_login<ProfileView>},
    {"follow", "Follow a user", build_login_positional, read_profile_login<ProfileFollow>},
};

// ---- ssh-key ----

using SshKeyResult = std::expected<SshKeyCommand, cli::Error>;

void build_key_list(cli::Command& cmd) {
  build_pagination_args(cmd);
  build_json(cmd);
}

SshKeyResult read_key_list(cli::ArgMatches& m) {
  FieldReader r(m);
  SshKeyList v;
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<SshKeyCommand>(std::move(v));
}

// title is declared before key, so positionals bind in that order. A key containing spaces must
// arrive as one quoted argument, as "ssh-ed25519 AAAA me@host" does in the tests.
void build_key_add(cli::Command& cmd) {
  cmd.arg(text_positional("title"));
  cmd.arg(text_positional("key"));
  build_json(cmd);
}

// Both positionals are required, so giving only the title is MissingRequiredArgument.
SshKeyResult read_key_add(cli::ArgMatches& m) {
  FieldReader r(m);
  SshKeyAdd v;
  r.required(v.title, "title");
  r.required(v.key, "key");
  r.json(v.json);
  return r.finish<SshKeyCommand>(std::move(v));
}

// id is text rather than a number, so "0042" is kept with its leading zeros.
void build_key_delete(cli::Command& cmd) {
  cmd.arg(text_positional("id"));
  build_json(cmd);
}

SshKeyResult read_key_delete(cli::ArgMatches& m) {
  FieldReader r(m);
  SshKeyDelete v;
  r.required(v.id, "id");
  r.json(v.json);
  return r.finish<SshKeyCommand>(std::move(v));
}

constexpr SubcommandSpec<SshKeyCommand> kSshKey[] = {
    {"list", "List SSH keys on the active account", build_key_list, read_key_list},
    {"add", "Add an SSH public key", build_key_add, read_key_add},
    {"delete", "Delete an SSH key by id", build_key_delete, read_key_delete},
};

}  // namespace

// require_subcommand makes a bare `auth` fail with DisplayHelpOnMissingArgumentOrSubcommand. The
// same holds for stack, org, profile and ssh-key below.
void build_auth(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<AuthCommand>(cmd, kAuth);
}

// Dispatches on the matched subcommand name through kAuth, the same table build_auth declared
// from.
std::expected<AuthCommand, cli::Error> read_auth(cli::ArgMatches& m) {
  return read_subcommands<AuthCommand>(m, kAuth);
}

// whoami and status take only --json; any positional, such as `x`, is UnknownArgument.
void build_whoami(cli::Command& cmd) { build_json(cmd); }

// Reads the --json switch straight into JsonOutput, without a FieldReader.
std::expected<ombrel::cli::JsonOutput, cli::Error> read_whoami(cli::ArgMatches& m) {
  return ombrel::cli::JsonOutput::from_arg_matches_mut(m);
}

void build_status(cli::Command& cmd) { build_json(cmd); }

std::expected<ombrel::cli::JsonOutput, cli::Error> read_status(cli::ArgMatches& m) {
  return ombrel::cli::JsonOutput::from_arg_matches_mut(m);
}

void build_stack(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<StackCommand>(cmd, kStack);
}

std::expected<StackCommand, cli::Error> read_stack(cli::ArgMatches& m) {
  return read_subcommands<StackCommand>(m, kStack);
}

void build_org(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<OrgCommand>(cmd, kOrg);
}

std::expected<OrgCommand, cli::Error> read_org(cli::ArgMatches& m) {
  return read_subcommands<OrgCommand>(m, kOrg);
}

void build_profile(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<ProfileCommand>(cmd, kProfile);
}

std::expected<ProfileCommand, cli::Error> read_profile(cli::ArgMatches& m) {
  return read_subcommands<ProfileCommand>(m, kProfile);
}

void build_ssh_key(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<SshKeyCommand>(cmd, kSshKey);
}

std::expected<SshKeyCommand, cli::Error> read_ssh_key(cli::ArgMatches& m) {
  return read_subcommands<SshKeyCommand>(m, kSshKey);
}

}  // namespace ombrel_cli
