// The unit of agent transcript output: what goes to the terminal live and
// what goes to the run's log. Each entry is one rendered piece without a
// trailing line feed (the writer adds one).
#pragma once

#include <string>
#include <vector>

namespace ombrel_cli::agent {

struct RenderedOutput {
  std::vector<std::string> full;      // entries for the log
  std::vector<std::string> terminal;  // entries for the terminal

  // One entry in both lists.
  void both(std::string text) {
    terminal.push_back(text);
    full.push_back(std::move(text));
  }
  // One entry for the log only.
  void full_only(std::string text) { full.push_back(std::move(text)); }
  bool empty() const { return full.empty() && terminal.empty(); }
};

}  // namespace ombrel_cli::agent
