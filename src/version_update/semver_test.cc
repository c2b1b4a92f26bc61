/*
 * Checks version parsing through parse_version (prefixes, white space and PyPI-style
 * pre-releases), the full version order including build metadata, and which text is taken as the
 * running version.
 */
#include "version_update/semver.h"

#include <gtest/gtest.h>

#include "version_update/version.h"

namespace ombrel_cli::version_update {
namespace {

// Parses a test version and records a failure without stopping the test; an unparseable text falls
// back to a default SemVer so later comparisons still run.
SemVer v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(ParseVersion, PrefixesWhiteSpaceAndPyPiPreReleases) {
  struct Case {
    const char* text;
    const char* canonical;  // null: does not parse
  };
  // A row with a canonical text must parse and print back as exactly that text; a null canonical
  // means the text must be refused.
  const Case cases[] = {
      {"1.2.3", "1.2.3"},
      {" v1.2.3\n", "1.2.3"},
      {"rust-v0.4.1", "0.4.1"},
      {"1.2.0rc1", "1.2.0-rc.1"},
      {"1.4.0a1", "1.4.0-alpha.1"},
      {"v1.4.0b3", "1.4.0-beta.3"},
      {"1.2.3-beta.1+build.5", "1.2.3-beta.1+build.5"},
      {"1.2.0rc", nullptr},
      {"1.2.0.dev1", nullptr},
      {"1.2", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3+a+b", nullptr},
      {"vv1.2.3", nullptr},
      {"", nullptr},
      {"18446744073709551616.0.0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_version(c.text);
    if (c.canonical) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->to_string(), c.canonical);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST(VersionOrder, PrecedenceThenBuildMetadata) {
  // Each entry must rank strictly below the next, covering pre-release identifier rules, build
  // metadata ordering and a PyPI "rc" form below its release.
  const char* ascending[] = {
      "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11",    "1.0.0-rc.1",    "1.0.0",            "1.0.0+1",    "1.0.0+1.a",
      "1.0.0+build",      "1.0.1",         "1.2.0rc1",         "1.2.0",      "10.0.0",
  };
  // Only adjacent pairs are compared, so the chain relies on the order being transitive.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(ascending[i]);
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
  }
  // Equality compares build metadata too, so identical build lists are needed for the versions to
  // be equal.
  EXPECT_EQ(v("1.0.0+x"), v("1.0.0+x"));
}

TEST(CurrentVersion, LabelOrPackageVersion) {
  EXPECT_EQ(version_from("v1.1.7", "0.0.1")->to_string(), "1.1.7");
  // A repository description is never used as the version.
  EXPECT_EQ(version_from("1.1.6-12-gabc123", "1.1.7")->to_string(), "1.1.7");
  EXPECT_EQ(version_from("1.1.6--gabc123", "1.1.7")->to_string(), "1.1.7");
  EXPECT_EQ(version_from("1.1.6-12-gabc123+x", "1.1.7")->to_string(), "1.1.7");
  // Without the "g" before the hash, the label is kept as a valid pre-release version.
  EXPECT_EQ(version_from("1.1.6-12-abc", "1.1.7")->to_string(), "1.1.6-12-abc");
  EXPECT_EQ(version_from("junk", "1.1.7")->to_string(), "1.1.7");
  // When neither the label nor the package version parses, the error names the installed version
  // as unparseable.
  auto broken = version_from("junk", "also junk");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("could not parse the installed version: ")) << broken.error().message();
  EXPECT_EQ(current_version()->to_string(), "1.1.7");
}

}  // namespace
}  // namespace ombrel_cli::version_update
