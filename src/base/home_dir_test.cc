#include "base/home_dir.h"

#include <gtest/gtest.h>

#include "base/scoped_env_for_test.h"

namespace ombrel_cli {
namespace {

TEST(HomeDirectoryTest, HomeVariableFirst) {
  ScopedEnv home("HOME", "/tmp/some home");
  EXPECT_EQ(home_directory(), "/tmp/some home");
}

TEST(HomeDirectoryTest, EmptyOrMissingHomeFallsBackToTheAccount) {
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    ScopedEnv home("HOME", value);
    const auto found = home_directory();
    // Every account that runs the tests has a home directory in its entry.
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->empty());
  }
}

}  // namespace
}  // namespace ombrel_cli
