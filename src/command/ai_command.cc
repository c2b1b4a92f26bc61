#include "command/ai_command.h"

namespace ombrel_cli {

CliResult<> execute(OmbrelCliCommand command, const OmbrelCliProvider& provider) {
  if (const auto* explain = std::get_if<ExplainCommand>(&command)) return execute_explain(*explain, provider);
  if (const auto* draft = std::get_if<DraftCommand>(&command)) return execute_draft(*draft, provider);
  return std::unexpected(OmbrelCliError::command("`omb ask` is not available in this build yet"));
}

}  // namespace ombrel_cli
