// The engine's runner of outside programs (the signing programs): argv
// without a shell, standard input fed while standard output and error are
// drained, so that a program writing more than a pipe buffer before it reads
// cannot hang the engine, and a program that closes its input early gives a
// write error instead of a signal. The child gets default signal
// dispositions and an empty signal mask.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vz_lib {

struct ChildOutput {
  int wait_status = 0;  // as waitpid gives it
  std::string stdout_bytes;
  std::string stderr_bytes;
  // Why the input could not be written whole (EPIPE when the program closed
  // its input), or none.
  std::optional<std::error_code> write_error;

  bool success() const;
};

// Runs argv[0] (looked up in PATH) with `input` on its standard input and
// waits for it. Fails with the error of starting it, of draining its output
// or of waiting for it.
std::expected<ChildOutput, std::error_code> run_child(std::span<const std::string> argv, std::string_view input);

// The exit status in words: "exit status: 1", "signal: 9 (SIGKILL)", with
// " (core dumped)" when a core was written.
std::string exit_status_text(int wait_status);

}  // namespace vz_lib
