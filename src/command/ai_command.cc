/*
 * Dispatches the request variant: explain and draft to their runners, and the remaining
 * alternative, OperateCommand, to command::operate::execute.
 */
#include "command/ai_command.h"

#include "command/operate.h"

namespace ombrel_cli {

CliResult<> execute(OmbrelCliCommand command, const OmbrelCliProvider& provider) {
  if (auto* explain = std::get_if<ExplainCommand>(&command)) return execute_explain(std::move(*explain), provider);
  if (auto* draft = std::get_if<DraftCommand>(&command)) return execute_draft(std::move(*draft), provider);
  return command::operate::execute(std::get<OperateCommand>(command), provider);
}

}  // namespace ombrel_cli
