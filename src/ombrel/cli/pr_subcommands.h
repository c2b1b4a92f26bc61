// The `pr` group's subcommands, declared in three tables that together keep
// the group's order: list to update-branch, the review subcommands, then
// changelog to reopen.
#pragma once

#include <span>

#include "ombrel/cli/field_reader.h"
#include "ombrel/cli/pr_command.h"
#include "ombrel/cli/subcommand_table.h"

namespace ombrel_cli {

std::span<const SubcommandSpec<PrCommand>> pr_core_subcommands();
std::span<const SubcommandSpec<PrCommand>> pr_review_subcommands();
std::span<const SubcommandSpec<PrCommand>> pr_merge_subcommands();

}  // namespace ombrel_cli
