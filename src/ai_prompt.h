// The two texts of one AI request: a fixed system prompt that sets the
// model's role and rules, and a user prompt that carries the request's data.
#pragma once

#include <string>

namespace ombrel_cli {

struct AIPrompt {
  std::string system_prompt;
  std::string user_prompt;
};

}  // namespace ombrel_cli
