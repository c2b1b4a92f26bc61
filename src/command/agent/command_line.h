// The command line and environment of each local agent CLI: the program,
// the flags that run it headless with a JSON event stream, the settings'
// model, effort and fast flags, and the gateway variables. The caller
// appends the query as the last argument and chooses the streams.
#pragma once

#include <optional>
#include <string>

#include "common/process.h"
#include "config/agent.h"

namespace ombrel_cli::agent {

// The child of `settings`, without the query:
//   codex    codex exec --dangerously-bypass-approvals-and-sandbox
//            --skip-git-repo-check --json [--model M]
//            [-c model_reasoning_effort="T"] [-c service_tier="fast"]
//   claude   claude -p --dangerously-skip-permissions --output-format
//            stream-json --verbose [--model M] [--effort T]
//            [--settings {"fastMode":true}]
//   opencode opencode run --auto --format json --thinking [--model M]
//            [--variant T | --variant fast]
// When OMBREL_AI_GATEWAY and OMBREL_AI_TOKEN both hold text, the CLI is
// pointed at the gateway (base = the gateway without trailing slashes):
//   codex    OPENAI_BASE_URL=base/v1 OPENAI_API_KEY=token
//   claude   ANTHROPIC_BASE_URL=base ANTHROPIC_AUTH_TOKEN=token
//            ANTHROPIC_API_KEY= (empty, overriding ours)
//   opencode the codex pair, ANTHROPIC_BASE_URL=base, ANTHROPIC_API_KEY and
//            ANTHROPIC_AUTH_TOKEN=token
common::ProcessSpec structured_command(const AgentConfig& settings);

// The variable's value trimmed of white space; none when it is unset, not
// UTF-8, or blank.
std::optional<std::string> non_empty_env(const char* name);

}  // namespace ombrel_cli::agent
