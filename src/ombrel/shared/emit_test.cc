/*
 * Checks that both output paths of emit rewrite "/pull/" to "/pulls/" in webUrl.
 */
#include "ombrel/shared/emit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/scoped_env_for_test.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// "body" also holds "/pull/7", but its key does not end in "url", so it must come out unchanged.
const json kAnswer = {{"webUrl", "https://x/o/r/pull/7"}, {"body", "see /pull/7"}, {"number", 7}};

TEST(Emit, JsonPathRewritesPullLinks) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(emit(kAnswer, true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\n  \"body\": \"see /pull/7\",\n  \"number\": 7,\n  \"webUrl\": \"https://x/o/r/pulls/7\"\n}\n");
}

TEST(Emit, HumanPathRewritesPullLinks) {
  // The two color variables are set for this test through ScopedEnv, so the captured text does not
  // depend on the caller's environment.
  ScopedEnv no_force("CLICOLOR_FORCE", nullptr), no_color("NO_COLOR", nullptr);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(emit(kAnswer, false));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "## Details\n- **Number:** 7\n- **Web URL:** https://x/o/r/pulls/7\n");
}

}  // namespace
}  // namespace ombrel_cli
