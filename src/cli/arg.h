// Declarations of arguments (flags, options, positionals) and of argument
// groups, as plain values built with chained setters:
//
//   Arg::option("model").long_name("model").short_name('m').env("OMBREL_AI_MODEL")
//   Arg::flag("json").long_name("json").help("Print raw JSON ...")
//   Arg::positional("references").value_name("REF").num_args(0, 2)
//
// Every setter has an lvalue and an rvalue form, so chains on temporaries
// move instead of copying.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/setter_macros.h"
#include "cli/value_parser.h"

namespace ombrel_cli::cli {

enum class ArgKind {
  // No value; stores bool, false unless given.
  Flag,
  // One value per occurrence, at most one occurrence.
  Option,
  // One value per occurrence, any number of occurrences, collected in order.
  ListOption,
  // Words without a name, taken in declaration order of the positionals.
  Positional,
};

inline constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

class Arg {
 public:
  static Arg flag(std::string id);
  static Arg option(std::string id);
  static Arg list_option(std::string id);
  // A positional takes one value unless num_args() says otherwise.
  static Arg positional(std::string id);

  // --name; options and flags need one of long_name or short_name.
  OMB_CLI_SETTER(Arg, long_name, std::string name)
  // -c
  OMB_CLI_SETTER(Arg, short_name, char c)
  // A hidden second long name (--configure for --reconfigure); counts as the
  // same argument, also for "given twice".
  OMB_CLI_SETTER(Arg, alias, std::string name)
  // <NAME> in usage and help; default: the id in upper case.
  OMB_CLI_SETTER(Arg, value_name, std::string name)
  OMB_CLI_SETTER(Arg, help, std::string text)
  // Text parsed by the value parser when the argument is absent (and no
  // environment value applies); shown in help as "[default: x]".
  OMB_CLI_SETTER(Arg, default_value, std::string text)
  OMB_CLI_SETTER(Arg, required, bool on)
  // Declared here, accepted on every subcommand beneath, read back from the
  // matches of the declaring command whichever side it was written on.
  OMB_CLI_SETTER(Arg, global, bool on)
  OMB_CLI_SETTER(Arg, requires_arg, std::string id)
  OMB_CLI_SETTER(Arg, conflicts_with, std::string id)
  // Binds the argument to an environment variable, read right now (when the
  // definition is built). When the argument is absent from the command line
  // and the variable is set (even empty), its value is used as if typed; a
  // flag's variable must hold exactly "true" or "false". Help shows the
  // variable's name, never its value.
  OMB_CLI_SETTER(Arg, env, std::string variable)
  // Lets a separate-word value start with '-' (--content -1).
  OMB_CLI_SETTER(Arg, allow_hyphen_values, bool on)
  // Positionals: how many words, min..max (kUnbounded for no limit).
  Arg& num_args(size_t min, size_t max) &;
  Arg&& num_args(size_t min, size_t max) &&;
  // Last positional only: once it has its first word, every remaining word
  // is its value, dashes, "--" and "--help" included.
  OMB_CLI_SETTER(Arg, trailing, bool on)
  OMB_CLI_SETTER(Arg, value_parser, ValueParser parser)
  OMB_CLI_SETTER(Arg, hidden, bool on)

  const std::string& id() const { return id_; }
  ArgKind kind() const { return kind_; }
  bool is_flag() const { return kind_ == ArgKind::Flag; }
  bool is_positional() const { return kind_ == ArgKind::Positional; }
  bool takes_value() const { return kind_ != ArgKind::Flag; }
  const std::optional<std::string>& long_name() const { return long_; }
  std::optional<char> short_name() const { return short_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  std::string value_name() const;
  const std::string& help() const { return help_; }
  const std::optional<std::string>& default_value() const { return default_; }
  bool is_required() const { return required_; }
  bool is_global() const { return global_; }
  const std::vector<std::string>& requirements() const { return requires_; }
  const std::vector<std::string>& conflicts() const { return conflicts_; }
  const std::optional<std::string>& env_name() const { return env_name_; }
  // The variable's value as read when env() was called (raw bytes).
  const std::optional<std::string>& env_value() const { return env_value_; }
  bool allows_hyphen_values() const { return allow_hyphen_; }
  size_t min_values() const { return min_values_; }
  size_t max_values() const { return max_values_; }
  bool is_trailing() const { return trailing_; }
  const ValueParser& parser() const { return parser_; }
  bool is_hidden() const { return hidden_; }

  // How errors and usage lines name the argument: "--theme <THEME>",
  // "-p <PROVIDER>", "--json", "<NUMBER>", "[REF]...".
  std::string display() const;

 private:
  Arg(std::string id, ArgKind kind);

  std::string id_;
  ArgKind kind_;
  std::optional<std::string> long_;
  std::optional<char> short_;
  std::vector<std::string> aliases_;
  std::optional<std::string> value_name_;
  std::string help_;
  std::optional<std::string> default_;
  bool required_ = false;
  bool global_ = false;
  std::vector<std::string> requires_;
  std::vector<std::string> conflicts_;
  std::optional<std::string> env_name_;
  std::optional<std::string> env_value_;
  bool allow_hyphen_ = false;
  size_t min_values_ = 1;
  size_t max_values_ = 1;
  bool trailing_ = false;
  ValueParser parser_ = ValueParser::text();
  bool hidden_ = false;
};

// A named set of argument ids. By default any number of members may be
// given together and none is required.
class ArgGroup {
 public:
  explicit ArgGroup(std::string id) : id_(std::move(id)) {}

  OMB_CLI_SETTER(ArgGroup, member, std::string id)
  // false: at most one member may be given.
  OMB_CLI_SETTER(ArgGroup, multiple, bool on)
  // true: at least one member must be given.
  OMB_CLI_SETTER(ArgGroup, required, bool on)

  const std::string& id() const { return id_; }
  const std::vector<std::string>& members() const { return members_; }
  bool allows_multiple() const { return multiple_; }
  bool is_required() const { return required_; }

 private:
  std::string id_;
  std::vector<std::string> members_;
  bool multiple_ = true;
  bool required_ = false;
};

}  // namespace ombrel_cli::cli
