// Process entry: hands the raw arguments to the main body, with the
// analytics key and address this build was configured with.
#include <csignal>
#include <string>
#include <vector>

#include "main_body.h"

int main(int argc, char** argv) {
  // A closed pipe must be a write error, never a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return ombrel_cli::main_body(args, ombrel_cli::telemetry::AnalyticsSettings{OMB_ANALYTICS_KEY, OMB_ANALYTICS_URL});
}
