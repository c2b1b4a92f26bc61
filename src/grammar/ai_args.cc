/*
 * Declares the argument grammar of `ask`, `agent` and `skill` and reads parsed matches back into
 * their records. Each build_ function registers arguments by id on a Command, and the matching
 * read_ function pulls the same ids through a FieldReader and its finish step, so the ids used by
 * builder and reader must agree. The skill subcommand table is shared by build_skill and
 * read_skill, so a subcommand is declared and recognised from one list. `ask` and `agent` share
 * builders for config, model, thinking, fast, reconfigure and the trailing query, differing in the
 * variable names passed in.
 */
#include "grammar/ai_args.h"

#include <array>
#include <string_view>
#include <utility>

#include "grammar/platform/field_reader.h"

namespace ombrel_cli {
namespace {

using cli::Arg;
using cli::Command;

// The options shared by `ask` and `agent` up to the provider, and after it.
Arg config_arg(const char* env, const char* help) { return Arg::option("config").long_name("config").env(env).help(help); }

// Each caller passes its own variable name, so the same option reads OMBREL_AI_* under `ask` and
// OMBREL_AGENT_* under `agent`.
Arg model_arg(const char* env) { return Arg::option("model").long_name("model").short_name('m').env(env); }
Arg thinking_arg(const char* env) { return Arg::option("thinking").long_name("thinking").env(env); }
Arg fast_arg(const char* env) { return Arg::flag("fast").long_name("fast").env(env); }
// "--configure" is a second spelling of the same flag; the tests show that giving both is
// ArgumentRepeated.
Arg reconfigure_arg() { return Arg::flag("reconfigure").long_name("reconfigure").alias("configure"); }
// The question: everything from its first word on.
Arg query_arg() { return Arg::positional("query").num_args(1, cli::kUnbounded).trailing(true); }

// One row per `skill` subcommand: the kind recorded on a match, the name read_skill compares
// against, the aliases, and the about text.
struct SkillSubcommand {
  SkillCommand::Kind kind;
  std::string_view name;
  std::vector<std::string_view> aliases;
  std::string_view about;
};

// The function-local static builds the table once on first call, and the same rows serve both
// build_skill and read_skill; its four rows match the four Kind values.
const std::array<SkillSubcommand, 4>& skill_subcommands() {
  static const std::array<SkillSubcommand, 4> kList = {{
      {SkillCommand::Kind::Install, "install", {"add", "i", "setup"},
       "Install the Ombrel CLI skill bundled with this binary"},
      {SkillCommand::Kind::Update, "update", {"upd", "u"},
       "Download the latest Ombrel CLI skill and replace the installed version"},
      {SkillCommand::Kind::Uninstall, "uninstall", {"remove", "delete", "d"}, "Remove the Ombrel CLI skill"},
      {SkillCommand::Kind::Path, "path", {}, "Print the exact path to SKILL.md"},
  }};
  return kList;
}

}  // namespace

// `ask` alone takes an API key option; the provider's accepted values come from
// ask_provider_value_parser, and the query goes last so that it can be trailing.
void build_ask(Command& cmd) {
  cmd.arg(config_arg("OMBREL_AI_CONFIG", "Path to Ombrel AI configuration file"))
      .arg(Arg::option("provider")
               .long_name("provider")
               .short_name('p')
               .env("OMBREL_AI_PROVIDER")
               .value_parser(ask_provider_value_parser()))
      .arg(Arg::option("api_key").long_name("api-key").short_name('k').env("OMBREL_AI_API_KEY"))
      .arg(model_arg("OMBREL_AI_MODEL"))
      .arg(thinking_arg("OMBREL_AI_THINKING"))
      .arg(fast_arg("OMBREL_AI_FAST"))
      .arg(reconfigure_arg())
      .arg(query_arg());
}

// Example: {"a", "", "b"} gives "a  b": at i=1 a space and the empty word are added, and at i=2
// another space and "b". An empty list gives "".
std::string query_text(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// An absent optional leaves the field empty, but an absent flag fails: on an empty match set the
// tests get "required argument was not provided: fast".
std::expected<AskArgs, cli::Error> read_ask(cli::ArgMatches& m) {
  FieldReader r(m);
  AskArgs v;
  r.optional(v.config, "config");
  r.optional(v.provider, "provider");
  r.optional(v.api_key, "api_key");
  r.optional(v.model, "model");
  r.optional(v.thinking, "thinking");
  r.flag(v.fast, "fast");
  r.flag(v.reconfigure, "reconfigure");
  r.list(v.query, "query");
  return r.finish<AskArgs>(std::move(v));
}

// no_skill and latest_skill each declare the conflict with the other, so giving both is
// ArgumentConflict; `agent` takes no API key option.
void build_agent(Command& cmd) {
  cmd.arg(config_arg("OMBREL_AGENT_CONFIG", "Path to Ombrel Agent configuration file"))
      .arg(Arg::option("provider")
               .long_name("provider")
               .short_name('p')
               .env("OMBREL_AGENT_PROVIDER")
               .value_parser(agent_provider_value_parser()))
      .arg(model_arg("OMBREL_AGENT_MODEL"))
      .arg(thinking_arg("OMBREL_AGENT_THINKING"))
      .arg(fast_arg("OMBREL_AGENT_FAST"))
      .arg(reconfigure_arg())
      .arg(Arg::flag("no_skill").long_name("no-skill").conflicts_with("latest_skill").help(
          "Do not provision or update the Ombrel CLI skill for this run"))
      .arg(Arg::flag("latest_skill").long_name("latest-skill").conflicts_with("no_skill").help(
          "Download and replace the selected agent's skill with the latest version"))
      .arg(query_arg());
}

std::expected<AgentArgs, cli::Error> read_agent(cli::ArgMatches& m) {
  FieldReader r(m);
  AgentArgs v;
  r.optional(v.config, "config");
  r.optional(v.provider, "provider");
  r.optional(v.model, "model");
  r.optional(v.thinking, "thinking");
  r.flag(v.fast, "fast");
  r.flag(v.reconfigure, "reconfigure");
  r.flag(v.no_skill, "no_skill");
  r.flag(v.latest_skill, "latest_skill");
  r.list(v.query, "query");
  return r.finish<AgentArgs>(std::move(v));
}

// Every subcommand gets the same agent and scope options. Since "provider" is an alias of --agent,
// giving both is ArgumentRepeated.
void build_skill(Command& cmd) {
  for (const SkillSubcommand& s : skill_subcommands()) {
    Command sub = Command(std::string(s.name)).about(std::string(s.about));
    for (std::string_view alias : s.aliases) sub.alias(std::string(alias));
    sub.arg(Arg::option("agent")
                .long_name("agent")
                .short_name('a')
                .alias("provider")
                .help("Agent whose skill installation should be managed")
                .value_parser(agent_provider_value_parser()))
        .arg(Arg::option("scope").long_name("scope").short_name('s').help(
            "Installation scope. Defaults to the saved Agent preference").value_parser(skill_scope_value_parser()));
    // JsonOutput::augment_args adds the JSON output option to each subcommand last, before it
    // joins `cmd`.
    cmd.subcommand(ombrel::cli::JsonOutput::augment_args(std::move(sub)));
  }
}

// Only primary names match here: a match set stored under an alias such as "add" is reported as
// unrecognised.
std::expected<SkillCommand, cli::Error> read_skill(cli::ArgMatches& m) {
  auto sub = m.remove_subcommand();
  if (!sub) return std::unexpected(cli::missing_subcommand_error());
  auto& [name, matches] = *sub;
  for (const SkillSubcommand& s : skill_subcommands()) {
    if (s.name != name) continue;
    FieldReader r(matches);
    SkillCommand v;
    v.kind = s.kind;
    r.optional(v.args.agent, "agent");
    r.optional(v.args.scope, "scope");
    // The JSON field is read as required, so a "path" match set without it fails with "required
    // argument was not provided: json".
    r.json(v.args.output.json);
    return r.finish<SkillCommand>(std::move(v));
  }
  return std::unexpected(cli::unrecognized_subcommand_error(name));
}

}  // namespace ombrel_cli
