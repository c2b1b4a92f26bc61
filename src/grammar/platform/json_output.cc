/*
 * Declares the --json switch on a command and reads it back from a parse result into a JsonOutput
 * record; the group and the flag share the id json.
 */
#include "grammar/platform/json_output.h"

namespace ombrel_cli::ombrel::cli {

namespace argp = ::ombrel_cli::cli;

argp::Command JsonOutput::augment_args(argp::Command cmd) {
  return std::move(cmd)
      .group(argp::ArgGroup("JsonOutput").member("json"))
      .arg(argp::Arg::flag("json").long_name("json").help("Print raw JSON suitable for agents and scripts"));
}

std::expected<JsonOutput, argp::Error> JsonOutput::from_arg_matches_mut(argp::ArgMatches& m) {
  auto json = argp::take_flag(m, "json");
  if (!json) return std::unexpected(json.error());
  return JsonOutput{*json};
}

}  // namespace ombrel_cli::ombrel::cli
