// The arguments of `ask`, `agent` and `skill`: records, builders and
// readers. Options bound to OMBREL_AI_* and OMBREL_AGENT_* variables read
// them when the builder runs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"
#include "grammar/platform/json_output.h"
#include "grammar/value_types.h"

namespace ombrel_cli {

struct AskArgs {
  std::optional<std::string> config{};
  std::optional<AskProviderType> provider{};
  std::optional<std::string> api_key{};
  std::optional<std::string> model{};
  std::optional<std::string> thinking{};
  bool fast = false;
  bool reconfigure = false;
  // The words of the question, as separate texts in order.
  std::vector<std::string> query{};
  friend bool operator==(const AskArgs&, const AskArgs&) = default;
};

struct AgentArgs {
  std::optional<std::string> config{};
  std::optional<AgentProviderType> provider{};
  std::optional<std::string> model{};
  std::optional<std::string> thinking{};
  bool fast = false;
  bool reconfigure = false;
  bool no_skill = false;
  bool latest_skill = false;
  std::vector<std::string> query{};
  friend bool operator==(const AgentArgs&, const AgentArgs&) = default;
};

struct SkillArgs {
  std::optional<AgentProviderType> agent{};
  std::optional<SkillScopeArg> scope{};
  ombrel::cli::JsonOutput output{};
  friend bool operator==(const SkillArgs&, const SkillArgs&) = default;
};

// `skill install|update|uninstall|path`, each with its SkillArgs.
struct SkillCommand {
  enum class Kind { Install, Update, Uninstall, Path };
  Kind kind = Kind::Install;
  SkillArgs args;
  friend bool operator==(const SkillCommand&, const SkillCommand&) = default;
};

// The query words joined with one space between neighbours, nothing trimmed.
std::string query_text(const std::vector<std::string>& words);

void build_ask(cli::Command& cmd);
std::expected<AskArgs, cli::Error> read_ask(cli::ArgMatches& m);

void build_agent(cli::Command& cmd);
std::expected<AgentArgs, cli::Error> read_agent(cli::ArgMatches& m);

// Adds the four subcommands with their hidden aliases.
void build_skill(cli::Command& cmd);
// Fails with "a subcommand is required but one was not provided" or "the
// subcommand '{}' wasn't recognized".
std::expected<SkillCommand, cli::Error> read_skill(cli::ArgMatches& m);

}  // namespace ombrel_cli
