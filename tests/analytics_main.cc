// omb-analytics-test: omb with the analytics key and address taken from
// OMB_TEST_ANALYTICS_KEY and OMB_TEST_ANALYTICS_URL, so that tests and
// benchmarks can watch the usage events on a loopback server. Never
// installed.
#include <cstdlib>
#include <string>
#include <vector>

#include "main_body.h"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  ombrel_cli::guard_process();
  std::vector<std::string> args(argv, argv + argc);
  return ombrel_cli::main_body(args, ombrel_cli::telemetry::AnalyticsSettings{
                                         variable("OMB_TEST_ANALYTICS_KEY"), variable("OMB_TEST_ANALYTICS_URL")});
}
