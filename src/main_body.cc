#include "main_body.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/closed_output.h"
#include "base/hurried_end.h"
#include "dispatcher.h"
#include "grammar/cli.h"
#include "output/outside_text.h"
#include "telemetry.h"
#include "usage_help.h"
#include "version_update.h"

namespace ombrel_cli {

namespace {

// Failure texts can carry server answers or file contents; on a terminal
// their control characters are shown, never obeyed.
std::string terminal_safe(const std::string& message) { return outside_text_for(STDERR_FILENO, message); }

void write_stderr(const std::string& bytes) {
  // Failures to write the error output are ignored: there is nowhere left to
  // report them.
  (void)!std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// A command whose standard output (or error) was closed by its reader
// (`| head`) has printed all anyone wanted: it ends quietly, as printing
// would have.
bool output_reader_gone(const OmbrelCliError& failure) {
  if (failure.kind() != OmbrelCliError::Kind::IoError) return false;
  const std::optional<int> code = failure.io_error().raw_os_error();
  return code && (reader_has_gone(STDOUT_FILENO, *code) || reader_has_gone(STDERR_FILENO, *code));
}

// Flushes `stream` and checks that nothing written to it was lost: a failed
// flush gives its own error; the stream's error mark outlives any earlier
// write that failed unreported, whose errno is gone (EIO stands in for it).
// A stream whose reader has left lost nothing anyone wanted.
std::expected<void, IoError> stream_kept(std::FILE* stream, int fd) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  const int error = flushed || errno == 0 ? EIO : errno;
  if (flushed && !std::ferror(stream)) return {};
  std::clearerr(stream);
  if (reader_has_gone(fd, EPIPE)) return {};
  return std::unexpected(IoError::from_os(error));
}

// Success when standard output and standard error hold all that was written
// to them, else the error of the first that lost some: a command whose
// output went nowhere has failed, whichever write lost it.
CliResult<> output_kept() {
  for (const auto& [stream, fd] : {std::pair{stdout, STDOUT_FILENO}, std::pair{stderr, STDERR_FILENO}}) {
    if (auto kept = stream_kept(stream, fd); !kept) return std::unexpected(OmbrelCliError::io(std::move(kept.error())));
  }
  return {};
}

// The end of a command that failed: its error line (and help, after a usage
// error) on standard error, and its status.
[[noreturn]] void end_with_failure(const OmbrelCliError& failure) {
  if (output_reader_gone(failure)) end_process(0);
  switch (failure.kind()) {
    case OmbrelCliError::Kind::Usage: {
      write_stderr(error_line(terminal_safe(failure.message())));
      auto help = print_subcommand_help(failure.usage_command());
      if (!help) write_stderr(error_line("failed to print help: " + help.error().message()));
      break;
    }
    case OmbrelCliError::Kind::Interrupted:
      break;
    default:
      write_stderr(error_line(terminal_safe(failure.message())));
      break;
  }
  end_process(failure.exit_status());
}

// What every error line holds before its message, and after it.
constexpr std::string_view kErrorLineStart = "\x1b[91m\rerror:\x1b[0m ";
constexpr std::string_view kErrorLineEnd = "\n";
constexpr std::string_view kOutOfMemory = "out of memory";
constexpr std::string_view kAbnormalEnd = "the command ended abnormally";

// The end of a process that cannot go on, from any thread: the terminal put
// back, then one write of the whole error line, so that it is never split
// by another thread's output (what cannot be written is left unwritten).
// No heap, no lock, no buffered stream: the thread may hold any of them.
[[noreturn]] void end_with_error_line(std::string_view message) noexcept {
  omb_prepare_hurried_end();
  iovec parts[] = {{const_cast<char*>(kErrorLineStart.data()), kErrorLineStart.size()},
                   {const_cast<char*>(message.data()), message.size()},
                   {const_cast<char*>(kErrorLineEnd.data()), kErrorLineEnd.size()}};
  while (::writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
  }
  _exit(1);
}

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file or socket the process opens later takes that
// number and receives what was meant for the stream. The lowest free number
// is the one open() gives, so each lands where it is missing.
void open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
      const std::string message = "cannot open /dev/null: " + IoError::last_os_error().message();
      end_with_error_line(message);
    }
  }
}

}  // namespace

std::string error_line(const std::string& message) {
  return std::string(kErrorLineStart) + message + std::string(kErrorLineEnd);
}

void guard_process() {
  open_closed_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(end_on_allocation_failure);
  std::set_terminate(end_on_uncaught_exception);
}

void end_on_allocation_failure() noexcept { end_with_error_line(kOutOfMemory); }

void end_on_uncaught_exception() noexcept {
  // The text of an exception may quote what a server or a file held; its
  // control characters must not reach a terminal. Copied into a buffer of
  // its own, as the heap may be what ran out.
  char text[512];
  std::size_t size = 0;
  const auto keep = [&](std::string_view what) {
    for (const char c : what.substr(0, sizeof text)) {
      const auto byte = static_cast<unsigned char>(c);
      text[size++] = byte < 0x20 || byte == 0x7f ? '?' : c;
    }
  };
  if (const std::exception_ptr escaped = std::current_exception()) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
      keep(e.what());
    } catch (...) {
    }
  }
  if (size == 0) keep(kAbnormalEnd);
  end_with_error_line(std::string_view(text, size));
}

int main_body(const std::vector<std::string>& args, const telemetry::AnalyticsSettings& analytics) {
  const bool check_requested = version_update::automatic_check_requested(args);
  telemetry::initialize(analytics);

  cli::Command root = Cli::command_for(args);
  auto parsed = root.parse(args);
  if (!parsed) {
    const cli::Error& error = parsed.error();
    if (error.kind() == cli::ErrorKind::InvalidSubcommand && error.word()) {
      telemetry::missing_subcommand(*error.word());
    }
    const bool display = error.is_display_request();
    // A display the user asked for is the command's output: losing it fails
    // the command. A usage error keeps its status whatever became of it.
    CliResult<> shown;
    if (auto printed = error.print(); !printed) shown = std::unexpected(OmbrelCliError::io(std::move(printed.error())));
    if (shown) shown = output_kept();
    telemetry::shutdown();
    if (check_requested) {
      version_update::run_automatic_check(!display);
      if (shown) shown = output_kept();
    }
    if (display && !shown) end_with_failure(shown.error());
    end_process(error.exit_code());
  }

  cli::ArgMatches& matches = *parsed;
  const std::string path = command_path(matches);
  auto command = Commands::from_arg_matches_mut(matches);
  if (!command) {
    telemetry::shutdown();
    (void)command.error().print();
    end_process(2);
  }

  const auto start = std::chrono::steady_clock::now();
  CliResult<> outcome = run(std::move(*command));
  auto duration = std::chrono::steady_clock::now() - start;
  if (duration < std::chrono::steady_clock::duration::zero()) duration = {};
  if (outcome) outcome = output_kept();

  telemetry::command_completed(path, std::chrono::duration_cast<std::chrono::nanoseconds>(duration),
                               outcome ? nullptr : &outcome.error());
  telemetry::shutdown();

  if (outcome && check_requested) {
    version_update::run_automatic_check(false);
    outcome = output_kept();
  }
  if (outcome) return 0;
  end_with_failure(outcome.error());
}

}  // namespace ombrel_cli
