/*
 * Assembles `pr` from the core, review and merge row tables, declaring them in that order and
 * reading back against the same three tables.
 */
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/pr_subcommands.h"

namespace ombrel_cli {

void build_pr(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands(cmd, pr_core_subcommands());
  build_subcommands(cmd, pr_review_subcommands());
  build_subcommands(cmd, pr_merge_subcommands());
}

std::expected<PrCommand, cli::Error> read_pr(cli::ArgMatches& m) {
  return read_subcommands<PrCommand>(
      m, {pr_core_subcommands(), pr_review_subcommands(), pr_merge_subcommands()});
}

}  // namespace ombrel_cli
