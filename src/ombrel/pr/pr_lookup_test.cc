/*
 * Tests fetch_pr_info and pull_request_file_url: errors raised before any request, field
 * extraction and fallbacks against a local HTTP server, and the file-page address format.
 * PlatformFixture points the client at that server through environment variables held in ScopedEnv
 * objects for the length of each test.
 */
#include "ombrel/pr/pr_lookup.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scoped_env_for_test.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// These cases fail before a client is built, so no fixture or server is needed.
TEST(FetchPrInfo, ReferenceAndRepositoryErrorsComeBeforeAnyRequest) {
  struct Case {
    std::string reference;
    std::optional<std::string> origin;
    std::string error;
  } cases[] = {
      {"main", std::nullopt, "Invalid PR reference: main. Use a PR number or URL."},
      {"#42", std::string("o/r"), "Invalid PR reference: #42. Use a PR number or URL."},
      {"42", std::string("octo"), "Invalid repo format: octo"},
      {"42", std::string("a/b/c"), "Invalid repo format: a/b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(fetch_pr_info(c.reference, c.origin).error(), c.error);
  }
}

// The platform client pointed at a local server, with a configuration
// directory of its own.
class PlatformFixture : public ::testing::Test {
 protected:
  PlatformFixture() {
    // A fresh temporary configuration directory keeps any existing configuration out of the
    // client.
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config_.path().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("OMBREL_API_URL", server_.base_url().c_str()));
    // Two trailing slashes show that web_url comes back trimmed.
    env_.push_back(std::make_unique<ScopedEnv>("OMBREL_WEB_URL", "https://web.example//"));
    // These variables get ScopedEnv objects with null values, so settings from the surrounding
    // environment do not reach the client.
    for (const char* name : {"OMBREL_API_ENDPOINT", "OMBREL_PLATFORM_URL", "OMBREL_BOT_TOKEN", "OMBREL_API_KEY"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
  }

  // config_ and server_ are declared before env_, so they exist when the constructor reads them.
  // env_ is destroyed first, before the server and directory go away.
  testing::TempDir config_;
  testing::HttpServer server_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

using FetchPrInfoFromPlatform = PlatformFixture;

TEST_F(FetchPrInfoFromPlatform, FieldsByTheirKeysAndFallBacks) {
  // The owner "o x" must reach the server percent-encoded as "o%20x".
  server_.answer("GET", "/v1/repositories/o%20x/r/pulls/42",
                 testing::HttpResponse::json(
                     R"({"baseRefName": " ", "base_ref_name": "main", "nested": {"headRefName": "feat"}})"));
  auto info = fetch_pr_info("42", std::string("o x/r"));
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->owner, "o x");
  EXPECT_EQ(info->repo, "r");
  EXPECT_EQ(info->number, 42u);
  EXPECT_EQ(info->web_url, "https://web.example");
  EXPECT_EQ(info->base_ref, "main");
  EXPECT_EQ(info->head_ref, "feat");
  EXPECT_EQ(info->base_repo_owner, "o x");
  EXPECT_EQ(info->head_repo_owner, std::nullopt);

  server_.answer("GET", "/v1/repositories/octo/tool/pulls/7",
                 testing::HttpResponse::json(R"({"headRepositoryOwner": "fork", "baseRepoOwner": "up"})"));
  // The address's octo/tool overrides the "o/r" origin.
  info = fetch_pr_info("https://web.example/octo/tool/pull/7", std::string("o/r"));
  ASSERT_TRUE(info.has_value()) << info.error();
  // No ref keys are in this answer, so the defaults "base" and "head" apply.
  EXPECT_EQ(info->base_ref, "base");
  EXPECT_EQ(info->head_ref, "head");
  EXPECT_EQ(info->base_repo_owner, "up");
  EXPECT_EQ(info->head_repo_owner, "fork");
}

TEST_F(FetchPrInfoFromPlatform, EmptyRepositoryPartsAreRefused) {
  // "o/" passes the slash check, but repo_path refuses the empty repo part. A request count of
  // zero shows nothing was sent.
  EXPECT_EQ(fetch_pr_info("42", std::string("o/")).error(), "Invalid arguments: invalid path segment: \"\"");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(PullRequestFileUrl, HashesThePathUnderTheFilesPage) {
  PrInfo pr;
  pr.web_url = "https://example.test//";
  pr.owner = "octo";
  pr.repo = "tool";
  pr.number = 42;
  // The doubled slash of web_url is collapsed, and the fragment is the SHA-256 hex of the path.
  EXPECT_EQ(pull_request_file_url(pr, "README.md"),
            "https://example.test/octo/tool/pulls/42/files#diff-"
            "b335630551682c19a781afebcf4d07bf978fb1f8ac04c6bf87428ed5106870f5");
}

}  // namespace
}  // namespace ombrel_cli
