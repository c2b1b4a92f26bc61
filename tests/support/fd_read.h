// Reading what a descriptor holds, for tests that look at what a program or
// a child process wrote to a pipe or a pseudo-terminal.
#pragma once

#include <string>

namespace ombrel_cli::testing {

// Everything `fd` gives until its end, or until a read fails (EIO: the
// other side of a pseudo-terminal has closed; EAGAIN: a non-blocking
// descriptor holds no more for now).
std::string read_to_end(int fd);

}  // namespace ombrel_cli::testing
