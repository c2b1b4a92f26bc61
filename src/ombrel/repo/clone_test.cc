/*
 * Table-driven tests for clone target selection, URL redaction, scp-style address detection and
 * the clone-URL refusal check. client_with builds clients with a chosen token, token source and
 * endpoint, without reading the environment.
 */
#include "ombrel/repo/clone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

api::OmbrelApiClient client_with(std::optional<std::string> token, std::optional<std::string> source,
                                 std::string endpoint = "https://api.example.test/") {
  auto client = api::OmbrelApiClient::from_client_config(
      api::OmbrelClientConfig{.api_endpoint = std::move(endpoint),
                              .web_url = "",
                              .token = std::move(token),
                              .token_source = std::move(source)});
  EXPECT_TRUE(client);
  return std::move(*client);
}

TEST(RepositoryCloneTarget, FirstApplicableRuleWins) {
  // " b0t \n" is trimmed to "b0t" in the target. The OMBREL_API_KEY source is not the bot source,
  // and "  " is blank, so neither builds a URL.
  const auto bot = client_with(" b0t \n", "OMBREL_BOT_TOKEN");
  const auto key = client_with("k", "OMBREL_API_KEY");
  const auto blank_bot = client_with("  ", "OMBREL_BOT_TOKEN");
  struct Case {
    const char* answer;
    const api::OmbrelApiClient* client;
    std::optional<RepositoryCloneTarget> target;
  };
  const Case cases[] = {
      // An HTTP URL wins even under a bot token, and carries no token.
      {R"({"cloneUrl": "https://h/a/b.git", "sshUrl": "git@h:a/b"})", &bot,
       RepositoryCloneTarget{"https://h/a/b.git", "https://h/a/b.git", std::nullopt}},
      {R"({"links": {"httpURL": "https://h/x"}})", &key, RepositoryCloneTarget{"https://h/x", "https://h/x", std::nullopt}},
      // Built from the API base URL (one separator), owner and name escaped.
      {R"({"sshUrl": "git@h:a/b"})", &bot,
       RepositoryCloneTarget{"https://api.example.test/git/my%20org/w.x.git", "https://api.example.test/git/my%20org/w.x.git",
                             "b0t"}},
      // A token from another source, or a blank one, builds nothing.
      {R"({"sshTokenUrl": "ssh://user:t0k@h/a/b", "sshUrl": "git@h:a/b"})", &key,
       RepositoryCloneTarget{"ssh://user:t0k@h/a/b", "git@h:a/b", std::nullopt}},
      {R"({"sshTokenURL": "ssh://user:t0k@h/a/b"})", &blank_bot,
       RepositoryCloneTarget{"ssh://user:t0k@h/a/b", "ssh://redacted@h/a/b", std::nullopt}},
      {R"({"sshCloneUrl": " ", "sshURL": "git@h:a/b"})", &key, RepositoryCloneTarget{"git@h:a/b", "git@h:a/b", std::nullopt}},
      {R"({"webUrl": "https://h/a/b"})", &key, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repository_clone_target(json_of(c.answer), *c.client, "my org", "w.x"), c.target) << c.answer;
  }
}

TEST(RedactedUrl, ReplacesTheUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"ssh://git:secret@h:22/a/b", "ssh://redacted@h:22/a/b"},
      {"https://h/a@b", "https://redacted@b"},  // the first "@" after "://"
      {"tok@h:a/b", "redacted@h:a/b"},
      {"x@y://h/p", "redacted@y://h/p"},  // no "@" after "://": the plain rule
      {"https://h/a/b", "https://h/a/b"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redacted_url(url), shown) << url;
}

TEST(ScpStyleCloneUrl, OnlyThePlatformHostWithOwnerAndName) {
  // Outer slashes are allowed in the path, and extra "@" signs before the host are allowed. A
  // single path piece, "://", a host with a suffix, another host, or no colon all fail.
  const std::pair<const char*, bool> cases[] = {
      {"git@ombrel.dev:acme/widgets.git", true},
      {"  git@OMBREL.DEV:acme/widgets \n", true},
      {"ombrel.dev:/acme/widgets/", true},
      {"a@b@ombrel.dev:acme/w", true},
      {"git@ombrel.dev:widgets", false},
      {"git@ombrel.dev://acme/widgets", false},
      {"ssh://git@ombrel.dev/acme/widgets", false},
      {"git@ombrel.dev.evil:acme/widgets", false},
      {"git@example.com:acme/widgets", false},
      {"acme/widgets", false},
  };
  for (const auto& [text, scp] : cases) EXPECT_EQ(is_ombrel_scp_style_clone_url(text), scp) << text;
}

TEST(UnsafeCloneUrl, OptionsAndLocalTransportsAreRefused) {
  // Option-like and ext::, fd:: or file: URLs are refused in any letter case. HTTPS, a plain local
  // path and scp-style SSH addresses are not.
  const std::pair<const char*, bool> cases[] = {
      {"--upload-pack=touch x", true}, {"ext::sh -c touch% x", true}, {"EXT::sh", true},
      {"fd::3", true},                 {"file:///etc", true},         {"FILE:///etc", true},
      {"https://h/a/b.git", false},    {"/srv/git/a.git", false},     {"git@h:a/b", false},
  };
  for (const auto& [url, unsafe] : cases) EXPECT_EQ(is_unsafe_clone_url(url), unsafe) << url;
}

}  // namespace
}  // namespace ombrel_cli::ombrel
