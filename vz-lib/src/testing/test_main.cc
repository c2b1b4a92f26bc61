// The main of every test binary, the engine's and the client's: the
// environment is sealed (git_env.h) before any test runs, so that no test
// meets the machine's git configuration, identity or repository variables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/git_env.h"

int main(int argc, char** argv) {
  vz_lib::testing::seal_environment();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
