// The shared `--json` switch of data commands, as a record with its builder
// and reader.
#pragma once

#include <expected>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"

namespace ombrel_cli::ombrel::cli {

struct JsonOutput {
  bool json = false;

  // Appends, after the arguments already declared, the group "JsonOutput"
  // (member json) and the flag --json.
  static ::ombrel_cli::cli::Command augment_args(::ombrel_cli::cli::Command cmd);
  // Takes the flag out of `m`; fails with "the following required argument
  // was not provided: json" when the result holds no value for it.
  static std::expected<JsonOutput, ::ombrel_cli::cli::Error> from_arg_matches_mut(::ombrel_cli::cli::ArgMatches& m);

  friend bool operator==(const JsonOutput&, const JsonOutput&) = default;
};

}  // namespace ombrel_cli::ombrel::cli
