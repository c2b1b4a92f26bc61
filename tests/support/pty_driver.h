// Drives a program under a real pseudo-terminal, as a user at a terminal
// would: the program sees a terminal of the given size on all three standard
// streams and as its controlling terminal, in a session of its own.
//
//   PtyDriver pty(PtySpec{.argv = {"/bin/sh"}, .rows = 30, .cols = 100});
//   pty.write("echo hi\r");
//   ASSERT_TRUE(pty.wait_for_output("hi")) << pty.output();
//   pty.resize(40, 120);               // the program gets SIGWINCH
//   pty.write("\x04");                 // Ctrl-D
//   auto status = pty.wait_for_exit();
//   ASSERT_TRUE(status);
//
// Output is the raw byte stream the program wrote (escape sequences kept,
// "\n" usually arriving as "\r\n"); a background thread keeps reading it so
// the program never stalls on a full terminal buffer. The child starts with
// default dispositions for every signal and an empty signal mask. When the
// driver goes, a program still running is killed (SIGKILL to its process
// group) and reaped. Methods are safe to call from several threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/process.h"
#include "support/test_env.h"

namespace ombrel_cli::testing {

// Whether this test binary is built with the address sanitizer. Its shadow
// memory takes far more address space than any limit a test would set, and
// its runtime opens descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Whether a program's peak resident memory reflects what it holds. Under
// the address sanitizer it does not: freed blocks wait in a quarantine of up
// to 256 MiB and every block is padded, so bounds on the peak are checked
// only in plain builds.
inline constexpr bool kPeakMemoryIsMeaningful = !kAddressSanitizer;

inline constexpr std::chrono::milliseconds kPtyTimeout{10000};

struct PtySpec {
  // Program and arguments; argv[0] without a slash is looked up on the test
  // process's PATH.
  std::vector<std::string> argv{};
  // The complete environment of the program; the test process's own when
  // absent.
  std::optional<EnvList> env{};
  // Working directory; the test process's own when absent.
  std::optional<std::filesystem::path> cwd{};
  // The file to execute when it is not argv[0] (as in common::ProcessSpec).
  std::optional<std::filesystem::path> program{};
  unsigned short rows = 24;
  unsigned short cols = 80;
};

class PtyDriver {
 public:
  // Starts the program. Throws std::runtime_error (failing the test) when
  // the program is not found or the terminal cannot be made; a program that
  // cannot be executed after all prints why and exits with 127.
  explicit PtyDriver(const PtySpec& spec);
  ~PtyDriver();
  PtyDriver(PtyDriver&&) noexcept;
  PtyDriver& operator=(PtyDriver&&) noexcept;
  PtyDriver(const PtyDriver&) = delete;
  PtyDriver& operator=(const PtyDriver&) = delete;

  pid_t pid() const;

  // Everything the program has written so far.
  std::string output() const;
  std::size_t output_size() const;

  // Waits until `text` appears in the output at or after byte `from`, or the
  // program's output ends, or `timeout` passes. True when the text was seen.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = kPtyTimeout,
                       std::size_t from = 0) const;

  // Types raw bytes (keys, escape sequences) into the terminal.
  void write(std::string_view bytes);

  // Changes the window size; the kernel sends SIGWINCH to the program.
  void resize(unsigned short rows, unsigned short cols);

  // Waits for the program to exit and then for its remaining output. The
  // status, or nothing when `timeout` passed first (the program keeps
  // running). Later calls give the same status again.
  std::optional<common::ExitStatus> wait_for_exit(std::chrono::milliseconds timeout = kPtyTimeout);

  // The program's peak resident memory in KiB, its own high-water mark as
  // last read while wait_for_exit watched it run (a peak in its last few
  // milliseconds can be missed); 0 before it ends.
  long peak_rss_kib() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How many times `text` stands in `output` (not overlapping).
std::size_t occurrences(std::string_view output, std::string_view text);

// For a test program that runs itself on the terminal's side: waits until
// standard input (a terminal in line mode) holds a whole line. A test types
// the terminal's answer ahead of a question, ending with a line feed, and
// the program asks only once the answer is there: typed after the question
// shows, an answer can come after the question's wait on a loaded machine.
void wait_for_typed_line();

}  // namespace ombrel_cli::testing
