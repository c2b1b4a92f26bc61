// `omb agent --reconfigure`: a dialog on the terminal that chooses the agent
// CLI, its model, thinking level and fast mode, and where the skill goes;
// stores the choice in config.json's "agent" section, then installs the
// built-in skill (replacing an installed copy). Nothing is saved when a
// prompt fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::agent {

struct AgentConfigureCommand {
  static CliResult<> execute();
};

// One text prompt with no default: none for a blank answer, else the answer
// exactly as typed. A prompt failure is ConfigurationError with its text.
CliResult<std::optional<std::string>> optional_text(std::string_view message);

}  // namespace ombrel_cli::agent
