/*
 * Builds Arg values through per-kind factories and chained setters, and derives from the stored
 * fields the names that usage and errors show. A bound environment variable is read once, when
 * env() is called. ArgGroup's setters only record the member ids and the two rules.
 */
#include "cli/arg.h"

#include <cstdlib>
#include <utility>

#include "common/ascii_case.h"

namespace ombrel_cli::cli {


Arg::Arg(std::string id, ArgKind kind) : id_(std::move(id)), kind_(kind) {
  // Flags take no values, so their bounds drop to 0..0; other kinds keep the 1..1 default until
  // num_args changes it.
  if (kind_ == ArgKind::Flag) min_values_ = max_values_ = 0;
}

Arg Arg::flag(std::string id) { return Arg(std::move(id), ArgKind::Flag); }
Arg Arg::option(std::string id) { return Arg(std::move(id), ArgKind::Option); }
Arg Arg::list_option(std::string id) { return Arg(std::move(id), ArgKind::ListOption); }
Arg Arg::positional(std::string id) { return Arg(std::move(id), ArgKind::Positional); }

// Each line defines both setter forms, with the last argument as the body; alias, requires_arg and
// conflicts_with append, so repeated calls accumulate, while the others overwrite.
OMB_CLI_DEFINE_SETTER(Arg, long_name, std::string name, long_ = std::move(name))
OMB_CLI_DEFINE_SETTER(Arg, short_name, char c, short_ = c)
OMB_CLI_DEFINE_SETTER(Arg, alias, std::string name, aliases_.push_back(std::move(name)))
OMB_CLI_DEFINE_SETTER(Arg, value_name, std::string name, value_name_ = std::move(name))
OMB_CLI_DEFINE_SETTER(Arg, help, std::string text, help_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Arg, default_value, std::string text, default_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Arg, required, bool on, required_ = on)
OMB_CLI_DEFINE_SETTER(Arg, global, bool on, global_ = on)
OMB_CLI_DEFINE_SETTER(Arg, requires_arg, std::string id, requires_.push_back(std::move(id)))
OMB_CLI_DEFINE_SETTER(Arg, conflicts_with, std::string id, conflicts_.push_back(std::move(id)))
OMB_CLI_DEFINE_SETTER(Arg, allow_hyphen_values, bool on, allow_hyphen_ = on)
OMB_CLI_DEFINE_SETTER(Arg, trailing, bool on, trailing_ = on)
OMB_CLI_DEFINE_SETTER(Arg, value_parser, ValueParser parser, parser_ = std::move(parser))
OMB_CLI_DEFINE_SETTER(Arg, hidden, bool on, hidden_ = on)

// The variable is read here, once, so that a definition sees the
// environment of the moment it was built.
#define OMB_CLI_ENV_BODY                          \
  env_name_ = std::move(variable);                \
  if (const char* v = std::getenv(env_name_->c_str())) { \
    env_value_ = std::string(v);                  \
  } else {                                        \
    env_value_.reset();                           \
  }
OMB_CLI_DEFINE_SETTER(Arg, env, std::string variable, OMB_CLI_ENV_BODY)
#undef OMB_CLI_ENV_BODY

Arg& Arg::num_args(size_t min, size_t max) & {
  min_values_ = min;
  max_values_ = max;
  return *this;
}
// The rvalue form moves the Arg out, so a chain on a temporary ends in a value without a copy.
Arg&& Arg::num_args(size_t min, size_t max) && {
  min_values_ = min;
  max_values_ = max;
  return std::move(*this);
}

std::string Arg::value_name() const {
  if (value_name_) return *value_name_;
  // Without an explicit name the id is upper-cased: id "theme" shows as THEME.
  return common::ascii_uppercase(id_);
}

std::string Arg::display() const {
  if (kind_ == ArgKind::Positional) {
    std::string name = value_name();
    // A positional that is not required, with num_args(0, 2), shows as [REF]...; a required single
    // one shows as <REF>.
    std::string out = required_ ? "<" + name + ">" : "[" + name + "]";
    if (max_values_ > 1) out += "...";
    return out;
  }
  // The long name wins when both are set: --model <MODEL> rather than -m <MODEL>.
  std::string out = long_ ? "--" + *long_ : std::string("-") + *short_;
  if (kind_ != ArgKind::Flag) out += " <" + value_name() + ">";
  return out;
}

// Members are appended as given, so one added twice is listed twice.
OMB_CLI_DEFINE_SETTER(ArgGroup, member, std::string id, members_.push_back(std::move(id)))
OMB_CLI_DEFINE_SETTER(ArgGroup, multiple, bool on, multiple_ = on)
OMB_CLI_DEFINE_SETTER(ArgGroup, required, bool on, required_ = on)

}  // namespace ombrel_cli::cli
