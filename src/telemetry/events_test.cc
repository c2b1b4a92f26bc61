/*
 * Checks endpoint anonymizing against a table of paths, the truncation of durations to whole
 * milliseconds, and that LLM error messages are withheld only for the local provider.
 */
#include <gtest/gtest.h>

#include "telemetry.h"

namespace ombrel_cli::telemetry {
namespace {

TEST(AnonymizeEndpoint, KeepsVersionAndKnownResourceOnly) {
  struct Case {
    const char* path;
    const char* endpoint;
  };
  // The cases cover extra segments, an unknown version, the empty path, doubled slashes, and
  // case-sensitive matching of both parts.
  const Case cases[] = {
      {"/v1/repositories/owner/name/pulls/7", "/v1/repositories"},
      {"/v2/pulls", "/api/pulls"},
      {"/v1", "/v1/other"},
      {"", "/api/other"},
      {"//v1//viewer", "/v1/viewer"},
      {"/v1/ssh-keys/12", "/v1/ssh-keys"},
      {"/v1/secret-name/x", "/v1/other"},
      {"/V1/pulls", "/api/pulls"},
      {"/v1/Pulls", "/v1/other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(anonymize_endpoint(c.path), c.endpoint);
  }
}

TEST(DurationMs, WholeMillisecondsRoundedDown) {
  using namespace std::chrono;
  EXPECT_EQ(duration_ms(milliseconds(1999) + microseconds(600)), 1999u);
  EXPECT_EQ(duration_ms(nanoseconds(-5)), 0u);
  // Even the largest duration divides down without overflow.
  EXPECT_EQ(duration_ms(nanoseconds::max()), static_cast<uint64_t>(nanoseconds::max().count()) / 1000000u);
}

TEST(RemoteLlmErrorMessage, WithheldForTheLocalProviderOnly) {
  RUNTIME_LLM.set(RuntimeLlmMetadata{"llama", "ollama"});
  EXPECT_EQ(remote_llm_error_message(std::string("boom")), std::nullopt);
  RUNTIME_LLM.set(RuntimeLlmMetadata{"gpt", "openai"});
  EXPECT_EQ(remote_llm_error_message(std::string("boom")), "boom");
}

}  // namespace
}  // namespace ombrel_cli::telemetry
