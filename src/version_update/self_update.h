// Running the package manager's update command, and what is recorded and
// printed about it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/process.h"
#include "error.h"
#include "version_update/installation.h"
#include "version_update/report.h"

namespace ombrel_cli::version_update {

// How a decided update ended.
enum class UpdateOutcome { Declined, Succeeded, Failed };

// The update's child: its exit status, and its output when captured.
struct UpdateRun {
  common::ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `command` (with HOMEBREW_NO_ASK=1 for brew): on omb's own terminal,
// or with `capture` on /dev/null and its output collected. CommandError
// "failed to run `{}`: {}" when it cannot start. No time limit.
CliResult<UpdateRun> update_process(const UpdateCommand& command, bool capture);

// CommandError "`{}` failed with status {}" ("exit status: 1",
// "signal: 9 (SIGKILL)").
OmbrelCliError update_failed_error(const UpdateCommand& command, const common::ExitStatus& status);

// With `json`, prints {"error": message, "ok": false} first. Returns the
// error that ends the command (the printing error when printing failed).
OmbrelCliError emit_json_error(OmbrelCliError error, bool json);

// The object printed by `version update --json` when nothing is newer.
nlohmann::json up_to_date_json(const VersionCheckReport& report);
// The object printed by `version update --json` after the package manager
// ran.
nlohmann::json update_result_json(const VersionCheckReport& report, const UpdateRun& run);

// Sends "cli_version_update". `exit_code` is the child's code when it
// exited normally.
void record_update_telemetry(const Installation& installation, UpdateOutcome outcome,
                             std::optional<int> exit_code, bool yes, bool json,
                             std::chrono::steady_clock::time_point started);

}  // namespace ombrel_cli::version_update
