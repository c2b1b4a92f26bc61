/*
 * Runs the package manager's update command and shapes what is printed and recorded about it.
 * update_process starts the child either on the terminal or with its output captured,
 * update_result_json and up_to_date_json give the JSON printed for each outcome, emit_json_error
 * prints an error object before the error is returned, and record_update_telemetry sends one event
 * with the outcome and the elapsed time since `started`.
 */
#include "version_update/self_update.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_info.h"
#include "output/json_output.h"
#include "telemetry.h"
#include "telemetry/state.h"
#include "version_update/release_lookup.h"

namespace ombrel_cli::version_update {

CliResult<UpdateRun> update_process(const UpdateCommand& command, bool capture) {
  common::ProcessSpec spec;
  // The program goes first in argv and its arguments follow in their given order.
  spec.argv.push_back(command.program);
  spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
  // The environment variable is added only when the program is exactly "brew".
  if (command.program == "brew") spec.env_set.emplace_back("HOMEBREW_NO_ASK", "1");
  // Shared by both run modes so a start failure reads the same whether or not output is captured.
  auto fail = [&command](const IoError& e) {
    return OmbrelCliError::command(fmt::format("failed to run `{}`: {}", command.display(), e.message()));
  };
  if (capture) {
    auto run = common::run_captured(spec);
    if (!run) return std::unexpected(fail(run.error()));
    return UpdateRun{run->status, std::move(run->stdout_bytes), std::move(run->stderr_bytes)};
  }
  // Run on the terminal, the child's output is not kept, so the result carries empty output
  // strings.
  auto status = common::run_foreground(spec);
  if (!status) return std::unexpected(fail(status.error()));
  return UpdateRun{*status, {}, {}};
}

OmbrelCliError update_failed_error(const UpdateCommand& command, const common::ExitStatus& status) {
  return OmbrelCliError::command(
      fmt::format("`{}` failed with status {}", command.display(), common::describe_exit_status(status)));
}

OmbrelCliError emit_json_error(OmbrelCliError error, bool json) {
  if (!json) return error;
  // If printing the JSON itself fails, that printing error is returned in place of the original
  // one.
  if (auto printed = print_json({{"error", error.message()}, {"ok", false}}); !printed) return printed.error();
  return error;
}

nlohmann::json up_to_date_json(const VersionCheckReport& r) {
  return {{"current_version", r.current_version},
          {"latest_version", r.latest_version},
          {"ok", true},
          {"package_manager", r.package_manager},
          {"package_name", r.package_name},
          {"registry_type", r.registry_type},
          {"update_command", r.update_command},
          {"update_package_manager", r.update_package_manager},
          {"updated", false}};
}

nlohmann::json update_result_json(const VersionCheckReport& r, const UpdateRun& run) {
  nlohmann::json value = up_to_date_json(r);
  // "ok" and "updated" both follow the child's success; all other members stay as in
  // up_to_date_json.
  const bool ok = run.status.success();
  value["ok"] = ok;
  value["updated"] = ok;
  // exit_code is null when the status has no code, as when the child was ended by a signal.
  value["exit_code"] = run.status.code ? nlohmann::json(*run.status.code) : nlohmann::json(nullptr);
  // On failure the error text comes from concise_process_error, so it is trimmed and at most 2000
  // characters.
  value["error"] = ok ? nlohmann::json(nullptr)
                      : nlohmann::json(concise_process_error(run.stderr_bytes, run.stdout_bytes));
  return value;
}

void record_update_telemetry(const Installation& installation, UpdateOutcome outcome,
                             std::optional<int> exit_code, bool yes, bool json,
                             std::chrono::steady_clock::time_point started) {
  // Measured on the steady clock from `started`, so it covers whatever ran between that point and
  // this call.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  nlohmann::json status = nullptr;
  // A declined update reports a null exit status even if a code is passed; so does an outcome
  // without a code.
  if (outcome != UpdateOutcome::Declined && exit_code) status = *exit_code;
  telemetry::capture_dynamic(
      "cli_version_update",
      {{"installed_version", kCliVersion},
       {"package_name", installation.package_name},
       {"registry_type", registry_type_word(installation.package_manager)},
       {"package_manager", package_manager_word(installation.package_manager)},
       {"update_package_manager", update_package_manager_word(installation.package_manager)},
       {"accepted", outcome != UpdateOutcome::Declined},
       {"force_yes", yes},
       {"json", json},
       {"succeeded", outcome == UpdateOutcome::Succeeded},
       {"package_manager_exit_status", std::move(status)},
       {"duration_ms", telemetry::duration_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed))}});
}

}  // namespace ombrel_cli::version_update
