// Process entry: hands the raw arguments to the main body, with the
// analytics key and address this build was configured with.
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "main_body.h"

int main(int argc, char** argv) {
  // A closed pipe must be a write error, never a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Memory running out anywhere is an error line and status 1, never an
  // abort through an uncaught std::bad_alloc.
  std::set_new_handler(ombrel_cli::end_on_allocation_failure);
  std::vector<std::string> args(argv, argv + argc);
  return ombrel_cli::main_body(args, ombrel_cli::telemetry::AnalyticsSettings{OMB_ANALYTICS_KEY, OMB_ANALYTICS_URL});
}
