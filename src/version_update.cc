#include "version_update.h"

#include <algorithm>


namespace ombrel_cli::version_update {

bool automatic_check_requested(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (args.size() == 1) return true;
  if (std::any_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--json"; })) {
    return false;
  }
  if (args.size() != 2) return false;
  const std::string& a = args[1];
  return a == "-h" || a == "help" || a == "about" || a == "--help" || a == "version";
}

// The release lookup is not part of this build: no notice is ever due.
void run_automatic_check(bool) {}

CliResult<> run_check(bool) {
  return std::unexpected(OmbrelCliError::command("`omb version check` is not available in this build yet"));
}

CliResult<> run_update(bool, bool) {
  return std::unexpected(OmbrelCliError::command("`omb version update` is not available in this build yet"));
}

}  // namespace ombrel_cli::version_update
