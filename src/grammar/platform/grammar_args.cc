/*
 * Builds the repeated argument shapes by chaining cli::Arg setters, and appends common runs of
 * arguments to a command. Builders append in call order, so the order of calls sets each command's
 * argument order.
 */
#include "grammar/platform/grammar_args.h"

#include <utility>

#include "grammar/platform/json_output.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

cli::Arg u64_positional(std::string id) {
  // The u64 parser rejects any value above 18446744073709551615 with ValueValidation, as the issue
  // tests show.
  return cli::Arg::positional(std::move(id)).required(true).value_parser(cli::ValueParser::u64());
}

cli::Arg text_positional(std::string id) {
  return cli::Arg::positional(std::move(id)).required(true);
}

cli::Arg text_option(std::string id, std::string long_name) {
  return cli::Arg::option(std::move(id)).long_name(std::move(long_name));
}

cli::Arg repeated_option(std::string id, std::string long_name) {
  return cli::Arg::list_option(std::move(id)).long_name(std::move(long_name));
}

cli::Arg plain_flag(std::string id, std::string long_name) {
  return cli::Arg::flag(std::move(id)).long_name(std::move(long_name));
}

cli::Arg word_option(std::string id, std::string long_name, std::vector<std::string> words) {
  // Each word becomes a cli::PossibleValue. The words parser then matches exactly, so "ALL" does
  // not match "all".
  std::vector<cli::PossibleValue> values(words.begin(), words.end());
  return text_option(std::move(id), std::move(long_name))
      .value_parser(cli::ValueParser::words(std::move(values)));
}

// augment_args takes the command by value and returns it, so the result has to be assigned back to
// cmd.
void build_json(cli::Command& cmd) { cmd = ombrel::cli::JsonOutput::augment_args(std::move(cmd)); }

void build_number_repo_json(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_json(cmd);
}

void build_repo_json(cli::Command& cmd) {
  build_repo_arg(cmd);
  build_json(cmd);
}

}  // namespace ombrel_cli
