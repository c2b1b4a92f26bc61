// Small constructors for the argument shapes the platform grammar repeats,
// so each subcommand's declaration reads as its argument list.
#pragma once

#include <string>
#include <vector>

#include "cli/arg.h"
#include "cli/command.h"

namespace ombrel_cli {

// A required unsigned 64-bit positional (NUMBER, REVIEW_ID, COMMENT_ID, ...).
cli::Arg u64_positional(std::string id);
// A required text positional.
cli::Arg text_positional(std::string id);
// An option taking one text value, at most once.
cli::Arg text_option(std::string id, std::string long_name);
// A repeatable option, one text per occurrence, collected in order.
cli::Arg repeated_option(std::string id, std::string long_name);
// A flag without a short form or help.
cli::Arg plain_flag(std::string id, std::string long_name);
// An option restricted to `words`, matched exactly, case included.
cli::Arg word_option(std::string id, std::string long_name, std::vector<std::string> words);

// The shared `--json` flag, appended after the arguments declared so far.
void build_json(cli::Command& cmd);

// The shape of many subcommands: NUMBER, then -R/--repo, then --json.
void build_number_repo_json(cli::Command& cmd);
// -R/--repo, then --json.
void build_repo_json(cli::Command& cmd);

}  // namespace ombrel_cli
