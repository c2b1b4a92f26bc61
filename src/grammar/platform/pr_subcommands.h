// The `pr` group's subcommands, declared in three tables that together keep
// the group's order: list to update-branch, the review subcommands, then
// changelog to reopen.
#pragma once

#include <span>

#include "grammar/platform/field_reader.h"
#include "grammar/platform/pr_command.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {

std::span<const SubcommandSpec<PrCommand>> pr_core_subcommands();
std::span<const SubcommandSpec<PrCommand>> pr_review_subcommands();
std::span<const SubcommandSpec<PrCommand>> pr_merge_subcommands();

}  // namespace ombrel_cli
