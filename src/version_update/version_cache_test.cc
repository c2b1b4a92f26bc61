/*
 * Tests the cache's text form, its strict reading and the freshness rule against a fixed "now", so
 * nothing depends on the real clock or on files.
 */
#include "version_update/version_cache.h"

#include <gtest/gtest.h>

namespace ombrel_cli::version_update {
namespace {

const Installation kNpm{kScopedNpmPackage, PackageManager::Npm};

TEST(VersionCache, WrittenCompactInDeclaredOrder) {
  const VersionCache cache{"1.2.0", 1700000000, "npmjs", "@ombrel/ombrel-cli"};
  EXPECT_EQ(cache_text(cache),
            R"({"latest_version":"1.2.0","checked_at":1700000000,"registry_type":"npmjs","package_name":"@ombrel/ombrel-cli"})");
  // Round trip: the written text parses back to an equal record.
  EXPECT_EQ(parse_cache(cache_text(cache)), cache);
}

TEST(VersionCache, ReadInAnyOrderWithAliasAndStrictMembers) {
  const VersionCache expected{"1.2.0", -5, "pypi", "ombrel-cli"};
  // Leading and trailing spaces, an unknown array member, the "package_manager" alias and a
  // negative time are all accepted.
  EXPECT_EQ(parse_cache(R"( {"package_name":"ombrel-cli","extra":[1],"package_manager":"pypi","checked_at":-5,"latest_version":"1.2.0"} )"),
            expected);
  // Each text breaks one rule. The list has a missing member, the alias next to "registry_type",
  // and a repeated member. It also has a string, a fractional and a too-large time, a number where
  // text belongs, an array, a truncated object and empty input.
  const char* unusable[] = {
      R"({"latest_version":"1.2.0","checked_at":1,"registry_type":"npmjs"})",
      R"({"latest_version":"1.2.0","checked_at":1,"registry_type":"npmjs","package_manager":"npmjs","package_name":"p"})",
      R"({"latest_version":"1.2.0","latest_version":"1.3.0","checked_at":1,"registry_type":"npmjs","package_name":"p"})",
      R"({"latest_version":"1.2.0","checked_at":"1","registry_type":"npmjs","package_name":"p"})",
      R"({"latest_version":"1.2.0","checked_at":1.5,"registry_type":"npmjs","package_name":"p"})",
      R"({"latest_version":"1.2.0","checked_at":9223372036854775808,"registry_type":"npmjs","package_name":"p"})",
      R"({"latest_version":1,"checked_at":1,"registry_type":"npmjs","package_name":"p"})",
      R"([])",
      R"({"latest_version":"1.2.0")",
      "",
  };
  for (const char* text : unusable) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_cache(text));
  }
}

TEST(VersionCache, FreshForADayForTheSameInstallation) {
  const int64_t now = 1'700'000'000;
  auto at = [&](int64_t checked_at, const char* registry = "npmjs", const char* version = "1.2.0") {
    return fresh_version(VersionCache{version, checked_at, registry, kScopedNpmPackage}, kNpm, now);
  };
  // The window is inclusive on both sides: exactly one day old or one day ahead is fresh, and one
  // second more is not. The extreme times go through the overflow saturation.
  EXPECT_TRUE(at(now));
  EXPECT_TRUE(at(now - 86400));
  EXPECT_FALSE(at(now - 86401));
  EXPECT_TRUE(at(now + 86400));
  EXPECT_FALSE(at(now + 86401));
  EXPECT_FALSE(at(INT64_MIN));
  EXPECT_FALSE(at(INT64_MAX));
  EXPECT_FALSE(at(now, "pypi"));
  EXPECT_FALSE(at(now, "npmjs", "not a version"));
  // A matching registry with another package name is also not fresh.
  EXPECT_FALSE(fresh_version(VersionCache{"1.2.0", now, "npmjs", "ombrel-cli"}, kNpm, now));
  EXPECT_EQ(at(now)->to_string(), "1.2.0");
}

}  // namespace
}  // namespace ombrel_cli::version_update
