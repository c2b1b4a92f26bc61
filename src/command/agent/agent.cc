/*
 * Runs one agent task from the command line. execute settles the settings and either stops after a
 * configuration-only update or calls run. run starts the agent CLI in its own process group with
 * piped output, hands both pipes and the log to CaptureTasks, and waits for the child under an
 * InterruptWatch so Ctrl-C stops it. Only after the readers have joined does it pick the token
 * count and outcome, report them, print the final message and summary, and flush the log.
 */
#include "command/agent/agent.h"

#include <chrono>
#include <csignal>
#include <filesystem>

#include <unistd.h>

#include "base/interrupt_watch.h"
#include "command/agent/agent_configure.h"
#include "command/agent/agent_events.h"
#include "command/agent/agent_log.h"
#include "command/agent/capture_tasks.h"
#include "command/agent/command_line.h"
#include "command/agent/render/codex_session.h"
#include "command/agent/supervision.h"
#include "command/skill/skill_commands.h"
#include "common/process.h"
#include "common/white_space.h"
#include "config/agent.h"
#include "output/outside_text.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli::agent {

namespace {

using Clock = std::chrono::steady_clock;

// Declared ahead so execute can call it before its definition.
CliResult<> run(const AgentConfig& settings, const std::string& query);

}  // namespace

CliResult<> execute(const AgentArgs& args) {
  if (args.reconfigure) return AgentConfigureCommand::execute();
  const std::string query = query_text(args.query);
  // Any settings option turns a blank query from a usage error into a settings update.
  const bool settings_given = args.config || args.provider || args.model || args.thinking || args.fast;
  auto settings = AgentConfig::build(args);
  if (!settings) return std::unexpected(settings.error());

  if (common::is_blank(query)) {
    if (!settings_given) {
      return std::unexpected(OmbrelCliError::usage(
          "agent", "omb agent requires a query, or use --reconfigure to configure interactively"));
    }
    // The skill pre-flight runs on the settings-only path as well as before a run, unless
    // --no-skill is given.
    if (!args.no_skill) {
      if (auto skill = skill::ensure_for_agent(settings->provider, args.latest_skill); !skill) {
        return std::unexpected(skill.error());
      }
    }
    return write_stdout("Agent configuration updated.\n");
  }
  if (!args.no_skill) {
    if (auto skill = skill::ensure_for_agent(settings->provider, args.latest_skill); !skill) {
      return std::unexpected(skill.error());
    }
  }
  return run(*settings, query);
}

namespace {

CliResult<> run(const AgentConfig& settings, const std::string& query) {
  const std::string agent_id(canonical_name(settings.provider));
  const auto start = Clock::now();
  std::error_code ec;
  const std::filesystem::path workdir = std::filesystem::current_path(ec);
  // Fails with the OS error code before the log, the watch or the child exist.
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  const bool stdout_tty = is_terminal(STDOUT_FILENO);
  const bool stderr_tty = is_terminal(STDERR_FILENO);

  common::ProcessSpec spec = structured_command(settings);
  spec.argv.push_back(query);
  // A group of its own lets the kill during join reach every process the agent started, not just
  // the child.
  spec.new_process_group = true;

  auto log = AgentLog::create();
  if (!log) return std::unexpected(OmbrelCliError::io(log.error()));
  // From here on the log's path is printed on every way out, last.
  const std::unique_ptr<AgentLog> log_owner = std::move(*log);

  // Ctrl-C is ours from before the child exists until the run ends.
  auto watch = InterruptWatch::install();
  if (!watch) return std::unexpected(OmbrelCliError::io(watch.error()));

  auto child = common::start_with_piped_output(spec);
  // A failed spawn still reports a summary with zero tokens and tool calls and outcome "error",
  // plus an invocation with reason "spawn".
  if (!child) {
    const auto elapsed = Clock::now() - start;
    send_agent_summary(agent_id, 0, elapsed, 0, "error");
    send_agent_invocation(agent_id, elapsed, "spawn");
    return std::unexpected(OmbrelCliError::command("failed to run " + agent_id + ": " + child.error().message()));
  }
  // The child leads its own group: the group's id is its process id.
  const int group = child->id().value_or(0);
  UniqueFd out = child->take_stdout();
  if (!out.open()) return std::unexpected(OmbrelCliError::command("failed to capture " + agent_id + " stdout"));
  UniqueFd err = child->take_stderr();
  if (!err.open()) return std::unexpected(OmbrelCliError::command("failed to capture " + agent_id + " stderr"));

  auto tasks = CaptureTasks::start(
      {std::move(out), std::move(err), settings, query, workdir, log_owner->file(), stderr_tty});
  if (!tasks) return std::unexpected(OmbrelCliError::io(tasks.error()));

  // Yields an error, an exit status, or no status when Ctrl-C came first, in which case the child
  // is stopped here.
  auto waited = wait_for_child(**watch, *child);
  if (!waited) return std::unexpected(OmbrelCliError::io(waited.error()));
  bool interrupted = false;
  common::ExitStatus status;
  if (*waited) {
    status = **waited;
  } else {
    interrupted = true;
    auto stopped = stop_child(*child);
    if (!stopped) return std::unexpected(OmbrelCliError::io(stopped.error()));
    status = *stopped;
    // Interrupts during the grace period are absorbed.
    (*watch)->clear();
  }
  // A process the agent left behind may still hold the pipes: Ctrl-C while
  // waiting for them ends the group and the reading.
  const bool join_interrupted =
      (*tasks)->join(**watch, [group] {
        if (group > 0) static_cast<void>(signal_process_group(group, SIGKILL));
      });
  interrupted = interrupted || join_interrupted;

  auto summary = (*tasks)->stdout_result();
  auto stderr_done = (*tasks)->stderr_result();
  if (!summary) return std::unexpected(summary.error());
  if (!stderr_done) return std::unexpected(stderr_done.error());
  const auto elapsed = Clock::now() - start;

  std::uint64_t tokens = 0;
  // The stream's own count wins; for codex without it the session's thread is looked up, and
  // anything missing counts as 0.
  if (summary->tokens) {
    tokens = *summary->tokens;
  } else if (settings.provider == AgentProviderType::CodexCli && summary->session_id) {
    tokens = codex_token_usage_for_thread(*summary->session_id).value_or(0);
  }
  // Interruption outranks failure, and a zero exit with summary->failed still counts as "error".
  const char* outcome = interrupted ? "interrupted" : (!status.success() || summary->failed) ? "error" : "success";
  send_agent_summary(agent_id, tokens, elapsed, summary->tool_calls, outcome);

  LogFile& log_file = *log_owner->file();
  if (interrupted) {
    if (auto r = emit_rendered(render_interrupted(settings.provider), log_file, stderr_tty); !r) {
      return std::unexpected(OmbrelCliError::io(r.error()));
    }
  } else if (status.success() && !(stdout_tty && stderr_tty) && summary->final_message) {
    std::string message = outside_text_for(STDOUT_FILENO, *summary->final_message);
    if (!message.ends_with('\n')) message += '\n';
    if (auto r = write_stdout(message); !r) return r;
  }
  // The summary is emitted for interrupted and failed runs too, before any of their errors is
  // returned below.
  if (auto r = emit_rendered(render_summary(tokens, elapsed, summary->tool_calls), log_file, stderr_tty); !r) {
    return std::unexpected(OmbrelCliError::io(r.error()));
  }
  // Flushed ahead of the error returns below, so the log is complete for interrupted and failed
  // runs.
  if (auto r = log_owner->flush(); !r) return std::unexpected(OmbrelCliError::io(r.error()));

  // Interruption is reported ahead of a non-zero exit status; a clean run sends no reason.
  if (interrupted) {
    send_agent_invocation(agent_id, elapsed, "interrupted");
    return std::unexpected(OmbrelCliError::interrupted());
  }
  if (!status.success()) {
    send_agent_invocation(agent_id, elapsed, "exit_status");
    return std::unexpected(
        OmbrelCliError::command(agent_id + " exited with status " + common::describe_exit_status(status)));
  }
  send_agent_invocation(agent_id, elapsed, std::nullopt);
  return {};
}

}  // namespace

}  // namespace ombrel_cli::agent
