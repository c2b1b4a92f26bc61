/*
 * Tests parse_pr_ref, which turns a pull request reference (a bare number, OWNER/NAME#NUMBER, or a
 * GitHub or platform web address) into a JSON record of forge, owner, name and number. It also
 * tests the remote_forge and ssh_forge helpers and pr_label. Each parse call gets a fixed pair of
 * platform URLs and an origin lookup callback. Cases passing no_origin show the lookup is not
 * consulted for them; the origin tests show it supplies the repository for a bare number with no
 * repository given. Failures are checked through error_text, which requires an InvalidArguments
 * error and yields its message.
 */
#include "ombrel/app/pr_ref.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli::ombrel::app {
namespace {

// Web URL first, API URL second. The origin tests below show that an origin on the API host counts
// only under its /git path.
const OmbrelUrls kUrls{"https://ombrel.test", "https://api.ombrel.test"};

// The URL is captured by value, so the lookup stays valid after the argument is gone; it always
// succeeds with that URL.
OriginLookup origin_is(std::string url) {
  return [url] { return CliResult<std::string>(url); };
}

// An origin lookup that must not be asked.
CliResult<std::string> no_origin() {
  // ADD_FAILURE is non-fatal, so the test keeps running and the parse still sees the error
  // returned below.
  ADD_FAILURE() << "the origin remote was looked up";
  return std::unexpected(OmbrelCliError::invalid_arguments("could not infer repo from git origin; pass -R OWNER/NAME"));
}

// Expected record for EXPECT_EQ; nlohmann objects compare by key, so member order here does not
// matter.
nlohmann::json ref(std::string_view forge, std::string_view owner, std::string_view name, uint64_t number) {
  return {{"forge", forge}, {"owner", owner}, {"name", name}, {"number", number}};
}

// When the parse unexpectedly succeeded, the record is dumped into the failure and "" is returned,
// so error() is never called on a value and the caller's EXPECT_EQ fails too.
std::string error_text(const CliResult<nlohmann::json>& result) {
  EXPECT_FALSE(result.has_value()) << (result ? result->dump() : "");
  if (result) return "";
  EXPECT_EQ(result.error().kind(), OmbrelCliError::Kind::InvalidArguments);
  return result.error().message();
}

// Adds no escaping, so it fits only inputs without control characters; the tab case spells its
// expected text out by hand.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

std::string not_a_pr(std::string_view quoted) {
  std::string out = "Invalid arguments: ";
  out += quoted;
  out += " is not a pull request; use a number, OWNER/NAME#NUMBER, or a pull request URL";
  return out;
}

TEST(ParsePrRefTest, BareNumbersGoToTheGivenRepository) {
  // Each form reduces to 12: surrounding whitespace is trimmed, any run of leading '#' is dropped,
  // and a '+' sign may follow them.
  for (std::string_view text : {"12", " 12\n", "#12", "###12", "+12", "#+12"}) {
    auto got = parse_pr_ref(text, std::string("north/tools"), kUrls, no_origin);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, ref("ombrel", "north", "tools", 12)) << text;
  }
}

TEST(ParsePrRefTest, BareNumbersWithoutRepoFollowTheOriginsForge) {
  const struct {
    std::string origin;
    std::string_view forge;
  } cases[] = {
      {"git@github.com:octo/kit.git", "github"},
      {"git@GitHub.COM:octo/kit.git", "github"},
      {"https://www.github.com/octo/kit", "github"},
      {"git@Ombrel.Test:octo/kit.git", "ombrel"},
      {"ssh://git@ombrel.test:2222/octo/kit.git", "ombrel"},
      {"https://ombrel.test/octo/kit.git", "ombrel"},
      {"https://api.ombrel.test/git/octo/kit.git", "ombrel"},
  };
  for (const auto& c : cases) {
    auto got = parse_pr_ref("7", std::nullopt, kUrls, origin_is(c.origin));
    ASSERT_TRUE(got) << c.origin << ": " << got.error().message();
    EXPECT_EQ(*got, ref(c.forge, "octo", "kit", 7)) << c.origin;
  }
}

TEST(ParsePrRefTest, AnOriginOnNeitherForgeIsRefused) {
  // Refused: an unknown host, the API host outside /git, GitHub on a non-default port, a file URL
  // and a plain local path.
  for (std::string origin : {"git@example.com:octo/kit.git", "https://api.ombrel.test/octo/kit.git",
                             "https://github.com:8443/octo/kit", "file:///srv/octo/kit", "/srv/octo/kit"}) {
    EXPECT_EQ(error_text(parse_pr_ref("7", std::nullopt, kUrls, origin_is(origin))),
              "Invalid arguments: this checkout's origin is not on Ombrel or GitHub; pass the pull request's URL "
              "or OWNER/NAME#NUMBER")
        << origin;
  }
  // The lookup's own error passes through.
  auto failing = [] {
    return CliResult<std::string>(std::unexpected(OmbrelCliError::command("failed to run git: gone")));
  };
  auto got = parse_pr_ref("7", std::nullopt, kUrls, failing);
  ASSERT_FALSE(got);
  // The lookup's own error keeps its message; it is not rewrapped as an InvalidArguments error.
  EXPECT_EQ(got.error().message(), "failed to run git: gone");
}

TEST(ParsePrRefTest, OwnerNameNumber) {
  EXPECT_EQ(parse_pr_ref("north/tools#12", std::nullopt, kUrls, no_origin).value(),
            ref("ombrel", "north", "tools", 12));
  // The split is on the last '#', so "a/b#c#3" gives name "b#c" and number 3.
  EXPECT_EQ(parse_pr_ref("a/b#c#3", std::nullopt, kUrls, no_origin).value(), ref("ombrel", "a", "b#c", 3));
  for (std::string_view text : {"north/tools/x#12", "/tools#12", "north/#12", "north/tools#0", "north/tools#",
                                "north/tools", "0", "#", "-12", "12a", "", "tools#12"}) {
    EXPECT_EQ(error_text(parse_pr_ref(text, std::nullopt, kUrls, no_origin)), not_a_pr(in_quotes(text))) << text;
  }
  // Surrounding whitespace is trimmed, and the inner tab appears escaped as \t in the quoted text.
  EXPECT_EQ(error_text(parse_pr_ref("  bad\tpr\n", std::nullopt, kUrls, no_origin)), not_a_pr(R"("bad\tpr")"));
}

TEST(ParsePrRefTest, GithubAddresses) {
  for (std::string_view text : {"https://github.com/octo/kit/pull/7", "https://github.com/octo/kit/pull/7/files",
                                "https://www.github.com/octo/kit/pull/7?x=1#y", "http://GitHub.com:80/octo/kit/pull/7"}) {
    auto got = parse_pr_ref(text, std::nullopt, kUrls, no_origin);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, ref("github", "octo", "kit", 7)) << text;
  }
  // GitHub addresses need "pull"; "pulls" does not match.
  EXPECT_EQ(error_text(parse_pr_ref("https://github.com/octo/kit/pulls/7", std::nullopt, kUrls, no_origin)),
            not_a_pr(R"("https://github.com/octo/kit/pulls/7")"));
  // A non-default port puts the address off both forges, which gives the "is not on" message
  // rather than not_a_pr.
  EXPECT_EQ(error_text(parse_pr_ref("https://github.com:8443/octo/kit/pull/7", std::nullopt, kUrls, no_origin)),
            "Invalid arguments: \"https://github.com:8443/octo/kit/pull/7\" is not on Ombrel or GitHub; the app "
            "tracks pull requests from those two");
}

TEST(ParsePrRefTest, PlatformAddresses) {
  // Platform addresses accept both "pulls" and "pull", ignore host case and accept the default
  // port 443.
  for (std::string_view text : {"https://ombrel.test/octo/kit/pulls/9", "https://OMBREL.test:443/octo/kit/pull/9/x"}) {
    auto got = parse_pr_ref(text, std::nullopt, kUrls, no_origin);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, ref("ombrel", "octo", "kit", 9)) << text;
  }
  const std::string not_on = " is not on Ombrel or GitHub; the app tracks pull requests from those two";
  // The scheme must match the web URL's, so http is treated as another host.
  EXPECT_EQ(error_text(parse_pr_ref("http://ombrel.test/octo/kit/pulls/9", std::nullopt, kUrls, no_origin)),
            "Invalid arguments: \"http://ombrel.test/octo/kit/pulls/9\"" + not_on);
  EXPECT_EQ(error_text(parse_pr_ref("https://example.com/octo/kit/pulls/9", std::nullopt, kUrls, no_origin)),
            "Invalid arguments: \"https://example.com/octo/kit/pulls/9\"" + not_on);
  // Wrong kind, missing number, empty name, a differently cased "Pulls", number 0 and an
  // unparsable URL are all not_a_pr.
  for (std::string_view text : {"https://ombrel.test/octo/kit/issues/9", "https://ombrel.test/octo/kit/pulls",
                                "https://ombrel.test/octo//pulls/9", "https://ombrel.test/octo/kit/Pulls/9",
                                "https://ombrel.test/octo/kit/pulls/0", "https://[bad/x"}) {
    EXPECT_EQ(error_text(parse_pr_ref(text, std::nullopt, kUrls, no_origin)), not_a_pr(in_quotes(text)))
        << text;
  }

  // A web URL below a path: addresses repeat its segments before OWNER.
  const OmbrelUrls under_path{"https://host.test/code/", "https://host.test/api"};
  EXPECT_EQ(parse_pr_ref("https://host.test/code/octo/kit/pull/4", std::nullopt, under_path, no_origin).value(),
            ref("ombrel", "octo", "kit", 4));
  EXPECT_EQ(error_text(parse_pr_ref("https://host.test/octo/kit/pull/4", std::nullopt, under_path, no_origin)),
            not_a_pr(R"("https://host.test/octo/kit/pull/4")"));

  // A web URL that does not parse leaves only GitHub.
  const OmbrelUrls broken{"not a url", "https://api.ombrel.test"};
  // With no parsable web URL, platform addresses match no forge and get the "is not on" message.
  EXPECT_EQ(error_text(parse_pr_ref("https://ombrel.test/octo/kit/pulls/9", std::nullopt, broken, no_origin)),
            "Invalid arguments: \"https://ombrel.test/octo/kit/pulls/9\"" + not_on);
}

TEST(RemoteForgeTest, SshHostsAndSchemes) {
  EXPECT_EQ(ssh_forge("WWW.GitHub.com", std::nullopt), Forge::kGithub);
  EXPECT_EQ(ssh_forge("Ombrel.Test", std::string("ombrel.test")), Forge::kOmbrel);
  EXPECT_EQ(ssh_forge("ombrel.test", std::nullopt), std::nullopt);
  EXPECT_EQ(remote_forge("git+ssh://github.com/o/n", kUrls), Forge::kGithub);
  EXPECT_EQ(remote_forge("git://ombrel.test/o/n", kUrls), Forge::kOmbrel);
  EXPECT_EQ(remote_forge("ftp://ombrel.test/o/n", kUrls), std::nullopt);
  // No forge for a host part holding '/', for ftp, or for a remote without ':'; git+ssh and git
  // schemes are accepted, and the host follows the last '@'.
  EXPECT_EQ(remote_forge("user@host/x:o/n", kUrls), std::nullopt);
  EXPECT_EQ(remote_forge("a@b@github.com:o/n", kUrls), Forge::kGithub);
  EXPECT_EQ(remote_forge("no-colon", kUrls), std::nullopt);
}

TEST(PrLabelTest, PlatformAndGithubForms) {
  EXPECT_EQ(pr_label(ref("ombrel", "north", "tools", 12)), "north/tools#12");
  EXPECT_EQ(pr_label(ref("github", "octo", "kit", 7)), "https://github.com/octo/kit/pull/7");
  // No forge gives the platform form, and no number gives 0.
  EXPECT_EQ(pr_label({{"owner", "o"}, {"name", "n"}}), "o/n#0");
  // Forge is matched case-sensitively, so "GitHub" gives the platform form; a non-string owner
  // becomes '?' and a negative number 0.
  EXPECT_EQ(pr_label({{"forge", "GitHub"}, {"owner", 1}, {"number", -3}}), "?/?#0");
  // A float number prints as 0, missing owner and name as '?'; a non-object record gives "?/?#0".
  EXPECT_EQ(pr_label({{"forge", "github"}, {"number", 2.0}}), "https://github.com/?/?/pull/0");
  EXPECT_EQ(pr_label(nlohmann::json::array()), "?/?#0");
}

}  // namespace
}  // namespace ombrel_cli::ombrel::app
