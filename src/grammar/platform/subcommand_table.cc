/*
 * Marks a command group as requiring a subcommand, showing help when empty.
 */
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {

void require_subcommand(cli::Command& cmd) {
  cmd.subcommand_required(true);
  cmd.arg_required_else_help(true);
}

}  // namespace ombrel_cli
