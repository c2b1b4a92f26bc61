/*
 * Carries an operate request from prompt to shell. execute sends the operate prompt for the query
 * to the provider and reads the tagged answer. When the answer cannot be read, the raw answer is
 * saved to a new 0600 file in the temporary directory and the save's outcome is added to the
 * error. When it can be read, process_operation shows the explanation, warning and command, waits
 * for a confirming line from the given stream, runs the command through sh -c, and then forwards
 * its captured output.
 */
#include "command/operate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/line_read.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "common/process.h"
#include "common/white_space.h"
#include "display/display_text.h"
#include "output/markdown_output.h"
#include "output/stdout_writer.h"
#include "telemetry.h"
#include "term/raw_mode.h"
#include "term/spinner.h"

namespace ombrel_cli::command::operate {
namespace {

// "Some(3)", or "None" when a signal ended the command.
std::string exit_code_text(const common::ExitStatus& status) {
  return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

// The note that follows a failed extraction.
std::string saved_note(std::string_view answer) {
  // The system's temporary directory: $TMPDIR when set, else /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so dir is never an empty path, which would put the file in
  // the current directory.
  const std::filesystem::path dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  auto saved = save_failed_operate_response(answer, dir);
  // A failed save never replaces the extraction error; it only changes the note added to it.
  if (!saved) return "Failed to save the full AI response: " + saved.error().message();
  return "Full AI response saved to " + saved->string();
}

}  // namespace

std::expected<std::filesystem::path, IoError> save_failed_operate_response(std::string_view answer,
                                                                           const std::filesystem::path& dir) {
  // A new id from new_uuid_v7 names the file; when no id can be made, its IoError is returned and
  // nothing is created.
  auto id = new_uuid_v7();
  if (!id) return std::unexpected(id.error());
  const std::filesystem::path path = dir / fmt::format("ombrel-operate-response-{}.log", *id);
  // O_CREAT with O_EXCL refuses any existing name, and O_NOFOLLOW refuses a symbolic link there,
  // so the answer only goes into a file this call created; O_CLOEXEC keeps the descriptor out of
  // child processes.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.open()) return std::unexpected(IoError::last_os_error());
  // The umask may have taken bits away, never added any; set them exactly.
  while (::fchmod(fd.get(), 0600) != 0) {
    // The call is retried only when a signal interrupted it; any other errno ends the save with
    // that error.
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  if (auto written = term::write_all(fd.get(), answer); !written) return std::unexpected(written.error());
  // release hands the descriptor over so that the result of this close can be checked and reported
  // as an IoError.
  if (::close(fd.release()) != 0) return std::unexpected(IoError::last_os_error());
  return path;
}

CliResult<> process_operation(OperateResult result, std::FILE* input) {
  // What the user confirms must be what they see: on a terminal, control
  // characters of the answer cannot move the cursor or hide text.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  const auto shown = [&](std::string_view text) { return terminal ? visible_controls(text) : std::string(text); };

  std::string text = fmt::format("\n--- What this will do ---\n{}\n", shown(result.explanation));
  // The colour escapes are added around the already shown text, so they are not made visible
  // themselves, and they are written even when standard output is not a terminal.
  if (result.warning) text += fmt::format("\n\x1b[33mWarning: {}\x1b[0m\n", shown(*result.warning));
  // The prompt has no trailing newline, so the reply is typed on the same line; the newline is
  // written after the line is read.
  text += fmt::format("\n{} [y/N] ", shown(result.command));
  if (auto written = write_stdout(text); !written) return written;

  auto line = read_line_from(input);
  if (!line) return std::unexpected(OmbrelCliError::io(std::move(line.error())));
  if (auto written = write_stdout("\n"); !written) return written;
  // Trimming means " y \n" confirms, but "yes" and "n" do not.
  const std::string_view answer = common::trim(*line);
  if (answer != "y" && answer != "Y") return write_stdout("Operation canceled.\n");

  // The whole command is one argument after -c, so the shell parses it exactly as shown; an empty
  // stdin_bytes gives it an empty standard input instead of the stream the confirmation came from.
  auto ran = common::run_captured(common::ProcessSpec{.argv = {"sh", "-c", result.command}, .stdin_bytes = std::string()});
  if (!ran) return std::unexpected(OmbrelCliError::io(std::move(ran.error())));
  // Both streams are written only after the command ended, standard output first, so their
  // original interleaving is not kept.
  if (!ran->stdout_bytes.empty()) {
    if (auto written = write_stdout(ran->stdout_bytes); !written) return written;
  }
  if (!ran->stderr_bytes.empty()) {
    if (auto written = write_stderr(ran->stderr_bytes); !written) return written;
  }
  // A failing command still had its output forwarded above before the failure line.
  if (!ran->status.success()) {
    if (auto written = write_stderr(fmt::format("\nCommand failed with exit code: {}\n", exit_code_text(ran->status)));
        !written) {
      return written;
    }
    // The exit code was already printed, so the returned error carries only a fixed message.
    return std::unexpected(OmbrelCliError::command("the proposed command failed"));
  }
  return {};
}

CliResult<> execute(const OperateCommand& command, const OmbrelCliProvider& provider) {
  if (auto printed = print_markdown("`query`: " + command.query); !printed) return printed;
  Spinner spinner(stdout, "Generating answer...", Spinner::Color::Blue);
  auto answer = provider.complete(build_operate_prompt(command.query));
  if (!answer) return std::unexpected(cli_error(std::move(answer.error())));
  // The raw *answer is kept so that it can be saved if extraction fails.
  auto result = extract_operate_response(*answer);
  if (!result) {
    const std::string reason = result.error().display();
    // Telemetry gets only the extraction reason, not the answer text, and is recorded before the
    // save.
    telemetry::llm_exception("response_parsing", reason);
    return std::unexpected(OmbrelCliError::command(reason + "\n" + saved_note(*answer)));
  }
  // succeed is reached only when the answer was read; the error returns above skip it.
  spinner.succeed("Done");
  return process_operation(std::move(*result), stdin);
}

}  // namespace ombrel_cli::command::operate
