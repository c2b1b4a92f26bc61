// `omb issue`: the issues of one repository on the platform. Every
// subcommand builds the client, resolves the repository (-R or the origin
// remote), reads its body input, then sends one request (two for `view
// --comments` and for `label` without --set) and prints the answer, shaped
// only by the label filter of `list` and the pairing of `view --comments`.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/issue_command.h"

namespace ombrel_cli::ombrel {

// Runs one `omb issue` subcommand to its end and prints its result. The
// first failure (client, repository, body input, a request, printing) is
// returned unchanged; a refused command sends nothing.
CliResult<> run_issue(const IssueCommand& command);

// The labels `omb issue label` writes when --set is not given: the issue's
// current labels as a set in byte order, each of `add` inserted, then each
// of `remove` taken out. The issue answer must describe its labels
// completely (a "labels" array, every element of it a name or an object with
// a string "name"); otherwise CommandError "issue response did not include
// labels", so that an answer of another shape can never wipe the labels.
CliResult<std::vector<std::string>> changed_issue_labels(const nlohmann::json& issue,
                                                         const std::vector<std::string>& add,
                                                         const std::vector<std::string>& remove);

}  // namespace ombrel_cli::ombrel
