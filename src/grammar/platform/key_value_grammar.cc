// The secret and variable subcommands. A NAME or VALUE that starts with '-'
// is written after "--", which the parser handles; nothing here special-cases
// it. VALUE of `set` may be left out: the value is then read from standard
// input, so that it need not stand on the command line.
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace key_value_grammar {
namespace {

// ---- repository scope ----

using Result = std::expected<KeyValueCommand, cli::Error>;

// -R/--repo, --org ORG, --json: the tail of every repository-scope subcommand.
void build_scope(cli::Command& cmd) {
  // Used directly as the builder of list and as the tail of build_name and build_set; read_scope
  // looks up the ids declared here ("org" and the ones build_repo_arg and build_json add).
  build_repo_arg(cmd);
  cmd.arg(text_option("org", "org"));
  build_json(cmd);
}

// Counterpart of build_scope: it fills the three scope fields through the caller's FieldReader,
// and the caller's finish then decides between the record and an error.
void read_scope(FieldReader& r, std::optional<std::string>& repo, std::optional<std::string>& org,
                bool& json) {
  r.repo(repo);
  r.optional(org, "org");
  r.json(json);
}

// list takes no positional, so its record is the scope alone; with no options given, every field
// keeps its default, e.g. `secret list` yields KeyValueList{}.
Result read_list(cli::ArgMatches& m) {
  FieldReader r(m);
  KeyValueList v;
  read_scope(r, v.repo, v.org, v.json);
  return r.finish<KeyValueCommand>(std::move(v));
}

// get and delete share this builder and differ only in the record that read_name fills.
void build_name(cli::Command& cmd) {
  cmd.arg(text_positional("name"));
  build_scope(cmd);
}

// get and delete: NAME and the scope.
template <class T>
Result read_name(cli::ArgMatches& m) {
  // T is KeyValueGet or KeyValueDelete; both have name, repo, org and json, which are the only
  // fields read here.
  FieldReader r(m);
  T v;
  r.required(v.name, "name");
  read_scope(r, v.repo, v.org, v.json);
  return r.finish<KeyValueCommand>(std::move(v));
}

// VALUE is a plain positional that is not marked required, so `set NAME` alone parses. A third
// positional has no slot and is rejected as an unknown argument.
void build_set(cli::Command& cmd) {
  cmd.arg(text_positional("name"));
  cmd.arg(cli::Arg::positional("value"));
  build_scope(cmd);
}

Result read_set(cli::ArgMatches& m) {
  FieldReader r(m);
  KeyValueSet v;
  r.required(v.name, "name");
  // An absent VALUE leaves v.value as nullopt, which is the case where the handler reads standard
  // input.
  r.optional(v.value, "value");
  read_scope(r, v.repo, v.org, v.json);
  return r.finish<KeyValueCommand>(std::move(v));
}

// Rows become subcommands in this order. get and delete use the same builder and choose their
// record through the template argument of read_name.
constexpr SubcommandSpec<KeyValueCommand> kKeyValue[] = {
    {"list", "List keys in the selected repository or organization scope", build_scope, read_list,
     "List"},
    {"get", "Get one key by name", build_name, read_name<KeyValueGet>, "Get"},
    {"set", "Set a key to a value", build_set, read_set, "Set"},
    {"delete", "Delete one key by name", build_name, read_name<KeyValueDelete>, "Delete"},
};

// ---- organization scope ----

using OrgResult = std::expected<OrgKeyValueCommand, cli::Error>;

// The org scope has no -R or --org, because the organization is the ORG positional of the parent
// command, so only --json is read.
OrgResult read_org_list(cli::ArgMatches& m) {
  FieldReader r(m);
  OrgKeyValueList v;
  r.json(v.json);
  return r.finish<OrgKeyValueCommand>(std::move(v));
}

// This is build_name without build_scope, so `--org` after an org subcommand is an unknown
// argument.
void build_org_name(cli::Command& cmd) {
  cmd.arg(text_positional("name"));
  build_json(cmd);
}

template <class T>
OrgResult read_org_name(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.name, "name");
  r.json(v.json);
  return r.finish<OrgKeyValueCommand>(std::move(v));
}

void build_org_set(cli::Command& cmd) {
  cmd.arg(text_positional("name"));
  cmd.arg(cli::Arg::positional("value"));
  build_json(cmd);
}

// Mirrors read_set without the scope; v.value stays nullopt when VALUE is left out.
OrgResult read_org_set(cli::ArgMatches& m) {
  FieldReader r(m);
  OrgKeyValueSet v;
  r.required(v.name, "name");
  r.optional(v.value, "value");
  r.json(v.json);
  return r.finish<OrgKeyValueCommand>(std::move(v));
}

// list takes build_json itself as its builder, since --json is its only argument.
constexpr SubcommandSpec<OrgKeyValueCommand> kOrgKeyValue[] = {
    {"list", "List organization keys", build_json, read_org_list, "List"},
    {"get", "Get an organization key by name", build_org_name, read_org_name<OrgKeyValueGet>,
     "Get"},
    {"set", "Set an organization key to a value", build_org_set, read_org_set, "Set"},
    {"delete", "Delete an organization key by name", build_org_name,
     read_org_name<OrgKeyValueDelete>, "Delete"},
};

}  // namespace
}  // namespace key_value_grammar

// The same tree is attached under both `actions secret` and `actions variable`; the attaching
// command, not this table, tells the two apart.
void build_key_value(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<KeyValueCommand>(cmd, key_value_grammar::kKeyValue);
}

// Picks the row whose name matches the subcommand recorded in m and returns that row's reader
// result.
std::expected<KeyValueCommand, cli::Error> read_key_value(cli::ArgMatches& m) {
  return read_subcommands<KeyValueCommand>(m, key_value_grammar::kKeyValue);
}

// Same pattern as build_key_value, but over the org-scope table.
void build_org_key_value(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<OrgKeyValueCommand>(cmd, key_value_grammar::kOrgKeyValue);
}

std::expected<OrgKeyValueCommand, cli::Error> read_org_key_value(cli::ArgMatches& m) {
  return read_subcommands<OrgKeyValueCommand>(m, key_value_grammar::kOrgKeyValue);
}

}  // namespace ombrel_cli
