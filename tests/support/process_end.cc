/*
 * Polls /proc/<pid>/stat every 10 ms, up to 1000 times; a missing or unreadable file, or a state
 * of Z or X, counts as ended.
 */
#include "support/process_end.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ombrel_cli::testing {

bool process_ends(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // The state follows the command name, which is in parentheses.
    const size_t close = line.rfind(')');
    // close + 2 skips the ')' and the space before it: "42 (omb) Z ..." gives 'Z'.
    if (close != std::string::npos && line.size() > close + 2 && (line[close + 2] == 'Z' || line[close + 2] == 'X')) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace ombrel_cli::testing
