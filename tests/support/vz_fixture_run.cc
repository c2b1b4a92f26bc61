/*
 * Runs the vz-fixture binary with the given arguments and returns its captured output. A failed
 * launch or a non-zero exit becomes a test failure that shows the tool's standard error.
 */
#include "support/vz_fixture_run.h"

#include <gtest/gtest.h>

namespace ombrel_cli::testing {

common::CapturedOutput run_vz_fixture(const std::vector<std::string>& args) {
  common::ProcessSpec spec;
  spec.argv = {VZ_FIXTURE_BINARY};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto out = common::run_captured(spec);
  EXPECT_TRUE(out.has_value());
  // A failed launch returns empty output so the calling test can go on.
  if (!out) return {};
  EXPECT_EQ(out->status.code, 0) << out->stderr_bytes;
  return std::move(*out);
}

}  // namespace ombrel_cli::testing
