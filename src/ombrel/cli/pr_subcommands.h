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

// Reads the subcommands whose arguments are NUMBER, -R/--repo and --json
// (diff, checkout, status, close, reopen) into the record T.
template <class T>
std::expected<PrCommand, cli::Error> read_pr_number_repo_json(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

}  // namespace ombrel_cli
