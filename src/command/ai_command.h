// The AI requests and their runs: a request is built by its command's
// handler (ai_arms.h) and run against the provider the handler owns.
#pragma once

#include <variant>

#include "ai_prompt.h"
#include "error.h"
#include "provider/provider.h"

namespace ombrel_cli {

using OmbrelCliCommand = std::variant<ExplainCommand, DraftCommand, OperateCommand>;

// Runs the request to its end; every failure is returned unchanged.
CliResult<> execute(OmbrelCliCommand command, const OmbrelCliProvider& provider);

// explain: with --json only {"explanation": answer} on standard output;
// otherwise the entity's header and, with a question, "`query`: {}" as
// Markdown, a blue spinner ("Generating answer..." or "Generating
// summary...", ended with "Done" on success), then the answer as Markdown.
CliResult<> execute_explain(ExplainCommand command, const OmbrelCliProvider& provider);

// draft: one completion without a spinner; a branch answer is cleaned into
// a name. --json prints {"branch": name} or {"draft": message} and creates
// nothing. Otherwise the text goes to standard output, with a line feed
// only on a terminal or with --create; with --create, after the
// confirmation (unless --yes; "no" ends quietly), the branch is created or
// the staged changes are committed.
CliResult<> execute_draft(DraftCommand command, const OmbrelCliProvider& provider);

}  // namespace ombrel_cli
