// `omb agent`: hands a task in plain words to a local agent CLI (codex,
// claude or opencode) and runs it headless in the current directory. The
// live transcript goes to standard error, the full one to a log file, the
// agent's final answer to standard output (unless standard output and
// standard error are both terminals); a summary of tokens, time and tool
// calls closes the run.
#pragma once

#include "error.h"
#include "grammar/ai_args.h"

namespace ombrel_cli::agent {

// The whole `agent` command, in this order:
//   --reconfigure: the interactive configuration, nothing else;
//   settings (AgentConfig::build, which may store them);
//   a blank query: the usage error without settings options, else the
//   skill pre-flight (unless --no-skill) and "Agent configuration
//   updated.";
//   the skill pre-flight (unless --no-skill), then the run.
// The run's errors: CommandError "failed to run {agent}: {os error}",
// "{agent} exited with status {status text}", "failed to capture {agent}
// stdout"; Interrupted after Ctrl-C (the group gets SIGINT, then SIGKILL
// 2 seconds later or as soon as the agent has exited); IoError for the log
// and the output.
CliResult<> execute(const AgentArgs& args);

}  // namespace ombrel_cli::agent
