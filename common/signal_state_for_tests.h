// For the tests of code that starts children: the signals a child ignores and
// blocks, read from what it prints of /proc/self/status, so that a test can
// hold every child to default dispositions and an empty mask.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace common {

// The classic signals 1 to 31 only: the C library keeps two real-time
// signals of its own (32 and 33) ignored across posix_spawn, and their state
// may come from whatever started the tests.
struct ClassicSignalState {
  std::optional<unsigned long long> ignored;  // the SigIgn line, none when missing
  std::optional<unsigned long long> blocked;  // the SigBlk line, none when missing
};

inline ClassicSignalState classic_signal_state(std::string_view proc_status) {
  ClassicSignalState state;
  std::istringstream lines{std::string(proc_status)};
  for (std::string line; std::getline(lines, line);) {
    const bool ignored = line.starts_with("SigIgn:");
    if (!ignored && !line.starts_with("SigBlk:")) continue;
    (ignored ? state.ignored : state.blocked) = std::stoull(line.substr(7), nullptr, 16) & 0x7fffffffULL;
  }
  return state;
}

}  // namespace common
