/*
 * Drives the automatic update notice and the `version check` and `version update` commands. Each
 * builds a VersionCheckReport through build_report or build_report_for: the commands pass true,
 * the automatic check passes false. run_update detects the installation once and uses it both for
 * the report and for choosing the UpdateCommand. In JSON mode it runs update_process with true and
 * prints the result as JSON. Otherwise it prompts, or prints the availability line, and hands over
 * to run_interactive_update. Every path that attempts an update, or where the prompt is declined
 * or fails, records telemetry with the outcome, the exit code when known, and the start time.
 */
#include "version_update.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "display/color.h"
#include "output/json_output.h"
#include "output/stdout_writer.h"
#include "telemetry/opt_out.h"
#include "version_update/notice.h"
#include "version_update/report.h"
#include "version_update/self_update.h"
#include "version_update/update_prompt.h"

namespace ombrel_cli::version_update {
namespace {

// The automatic notice must never fail the command, so a short or failed write is discarded.
void write_ignoring_errors(std::FILE* out, std::string_view text) {
  (void)!std::fwrite(text.data(), 1, text.size(), out);
}

// Prints "Updating Ombrel CLI via `{}`..." and runs the update on the
// terminal; the telemetry and the ending of an interactive update.
CliResult<> run_interactive_update(const Installation& installation, const UpdateCommand& command, bool yes,
                                   std::chrono::steady_clock::time_point started) {
  if (auto written = write_stdout(fmt::format("Updating Ombrel CLI via `{}`...\n", command.display())); !written) {
    return written;
  }
  auto run = update_process(command, false);
  // The update process could not be run at all, so there is no exit code to record.
  if (!run) {
    record_update_telemetry(installation, UpdateOutcome::Failed, std::nullopt, yes, false, started);
    return std::unexpected(run.error());
  }
  const common::ExitStatus& status = run->status;
  // A nonzero exit is recorded as Failed with its code, then turned into update_failed_error
  // naming the command.
  if (status.success()) {
    record_update_telemetry(installation, UpdateOutcome::Succeeded, status.code, yes, false, started);
    return write_stdout("\n\U0001F389 Update ran successfully! Please restart Ombrel CLI.\n");
  }
  record_update_telemetry(installation, UpdateOutcome::Failed, status.code, yes, false, started);
  return std::unexpected(update_failed_error(command, status));
}

}  // namespace

// args[0] is the program name. Examples: {} gives false, {"omb"} gives true, {"omb", "version"}
// gives true, and {"omb", "version", "check"} gives false because of the size check.
bool automatic_check_requested(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (args.size() == 1) return true;
  if (std::any_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--json"; })) {
    return false;
  }
  if (args.size() != 2) return false;
  const std::string& a = args[1];
  return a == "-h" || a == "help" || a == "about" || a == "--help" || a == "version";
}

void run_automatic_check(bool to_stderr) {
  if (!automatic_checks_enabled()) return;
  auto report = build_report(false);
  // A failed check and an up-to-date report both stay silent.
  if (!report || !report->update_available) return;
  std::FILE* out = to_stderr ? stderr : stdout;
  // Colour depends on whether the chosen stream, not always stdout, is a terminal.
  const bool color = color_enabled(isatty(to_stderr ? STDERR_FILENO : STDOUT_FILENO) == 1);
  // render_update_notice ends without a line end, so one is added here and a blank line goes
  // before the box.
  std::string text = "\n";
  text += render_update_notice(*report, color);
  text += '\n';
  write_ignoring_errors(out, text);
  // Only standard output is flushed here, so the notice leaves its buffer before the program goes
  // on.
  if (!to_stderr) std::fflush(stdout);
}

CliResult<> run_check(bool json) {
  auto report = build_report(true);
  // emit_json_error gets the json flag, so the error is reported in the requested format.
  if (!report) return std::unexpected(emit_json_error(std::move(report.error()), json));
  if (json) return print_json(report_json(*report));
  if (report->update_available) {
    return write_stdout(render_update_notice(*report, color_enabled(isatty(STDOUT_FILENO) == 1)) + "\n");
  }
  return write_stdout(fmt::format("Ombrel CLI is up to date ({}).\n", report->current_version));
}

CliResult<> run_update(bool json, bool yes) {
  // Taken before detection and the report, so the recorded duration covers the whole command.
  const auto started = std::chrono::steady_clock::now();
  const Installation installation = current_installation();
  auto report = build_report_for(installation, true);
  if (!report) return std::unexpected(emit_json_error(std::move(report.error()), json));
  if (!report->update_available) {
    if (json) return print_json(up_to_date_json(*report));
    return write_stdout(fmt::format("Ombrel CLI is already up to date ({}).\n", report->current_version));
  }
  const UpdateCommand command = update_command(installation);

  if (json) {
    // In JSON mode the update runs with update_process(command, true), unlike the interactive
    // false.
    auto run = update_process(command, true);
    if (!run) {
      record_update_telemetry(installation, UpdateOutcome::Failed, std::nullopt, yes, json, started);
      return std::unexpected(emit_json_error(std::move(run.error()), json));
    }
    const common::ExitStatus& status = run->status;
    // Telemetry is recorded before printing, so a failed print still leaves a record of the
    // outcome.
    record_update_telemetry(installation, status.success() ? UpdateOutcome::Succeeded : UpdateOutcome::Failed,
                            status.code, yes, json, started);
    // The result JSON is printed even for a failed update; the failure error is returned only
    // afterwards.
    if (auto printed = print_json(update_result_json(*report, *run)); !printed) return printed;
    if (!status.success()) return std::unexpected(update_failed_error(command, status));
    return {};
  }

  // The prompt appears only outside CI, with both stdin and stdout on a terminal, and without
  // --yes.
  const bool ask = !telemetry::ci_environment() && isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && !yes;
  if (ask) {
    auto accepted = prompt_for_update(*report, command);
    // A declined prompt and a failed prompt are both recorded as Declined; only the failure
    // returns an error.
    if (!accepted || !*accepted) {
      record_update_telemetry(installation, UpdateOutcome::Declined, std::nullopt, yes, json, started);
      if (!accepted) return std::unexpected(std::move(accepted.error()));
      return write_stdout("Update skipped.\n");
    }
  } else if (auto written = write_stdout(update_available_line(*report) + "\n"); !written) {
    return written;
  }
  return run_interactive_update(installation, command, yes, started);
}

}  // namespace ombrel_cli::version_update
