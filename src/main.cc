// Process entry: hands the raw arguments to the main body, with the
// analytics key and address this build was configured with.
#include <string>
#include <vector>

#include "main_body.h"

int main(int argc, char** argv) {
  // First of all, a closed standard descriptor gets /dev/null. A closed
  // pipe, memory running out and an exception nothing caught each end the
  // process with a status and an error line, never an abort.
  ombrel_cli::guard_process();
  std::vector<std::string> args(argv, argv + argc);
  return ombrel_cli::main_body(args, ombrel_cli::telemetry::AnalyticsSettings{OMB_ANALYTICS_KEY, OMB_ANALYTICS_URL});
}
