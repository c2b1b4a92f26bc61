// What omb writes on standard error when a command fails, for tests to
// compare whole: the red "error:" prefix, the message and a line feed.
//
//   EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: missing CLI Key"));
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli::testing {

// The prefix as the main body writes it (colour on, whatever the stream).
inline constexpr std::string_view kErrorPrefix = "\x1b[91m\rerror:\x1b[0m ";

inline std::string error_line(std::string_view message) {
  std::string line(kErrorPrefix);
  line += message;
  line += '\n';
  return line;
}

}  // namespace ombrel_cli::testing
