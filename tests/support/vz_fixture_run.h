// Runs vz-fixture, the engine test builder (tests/support/vz_fixture/), for
// tests that build engine workspaces with it.
#pragma once

#include <string>
#include <vector>

#include "common/process.h"

namespace ombrel_cli::testing {

// Runs `vz-fixture ARGS...` and gives what it printed; a run that cannot
// start or ends with a status other than 0 fails the test (its standard
// error shown) and gives what there is.
common::CapturedOutput run_vz_fixture(const std::vector<std::string>& args);

}  // namespace ombrel_cli::testing
