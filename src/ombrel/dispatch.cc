#include "ombrel/dispatch.h"

#include "dispatcher.h"
#include "ombrel/about.h"
#include "ombrel/mod/run_request.h"

namespace ombrel_cli::ombrel {

CliResult<> run(const Commands& command) {
  if (const auto* about = std::get_if<commands::About>(&command)) return run_about(about->output.json);
  if (const auto* api = std::get_if<commands::Api>(&command)) return run_api(api->args);
  // Commands whose handlers are not in this build yet.
  return std::unexpected(not_built_yet(command));
}

}  // namespace ombrel_cli::ombrel
