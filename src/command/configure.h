// `ask --reconfigure` (or --configure): a guided dialog on the terminal
// that picks the default AI provider, its API key and model, and stores
// them in the "ai" section of config.json.
#pragma once

#include "error.h"

namespace ombrel_cli::command {

struct ConfigureCommand {
  // The heading, the provider list (the eleven display names), the key as
  // masked input (or, for a provider without key, a note), the model, then
  // config.json's "ai" section: the provider's id, the model (an empty
  // answer removes it), the key under the provider's id when one was
  // entered; thinking and fast untouched. A prompt that is cancelled,
  // interrupted or has no terminal ends with ConfigurationError carrying
  // the prompt's text, and nothing is saved. Errors of save_config pass
  // unchanged.
  static CliResult<> execute();
};

}  // namespace ombrel_cli::command
