// Test fixtures for the signing programs: environment variables set for a
// test's duration (testing/scoped_env.h), and shell steps run with the real
// programs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/scoped_env.h"
#include "util/child_process.h"

namespace vz_lib::testing {

// Runs a shell script in `dir`; the test fails when the script does.
inline std::string run_script(const std::filesystem::path& dir, const std::string& script) {
  auto r = run_child(std::vector<std::string>{"sh", "-c", "cd \"$0\" && " + script, dir.string()}, "");
  EXPECT_TRUE(r && r->success()) << script << "\n" << (r ? r->stderr_bytes : r.error().message());
  return r ? r->stdout_bytes : std::string();
}

// The signing programs' temporary files left in a directory.
inline std::vector<std::string> signing_temp_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.starts_with(".vz-") || name.starts_with("vz-signing-key-")) names.push_back(name);
  }
  return names;
}

}  // namespace vz_lib::testing
