/*
 * Checks how registry URLs are built from a base and path segments, which bases are refused, and
 * how the registry base is taken from the environment.
 */
#include "version_update/registry_url.h"

#include <gtest/gtest.h>

namespace ombrel_cli::version_update {
namespace {

// Each row gives a base, the segments appended to it, and the exact URL expected; a failed build
// prints its error so the row can be identified.
TEST(RegistryUrl, SegmentsAreEncodedAndAppended) {
  struct Case {
    const char* base;
    std::vector<std::string> segments;
    const char* url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/npm/", {"@ombrel/ombrel-cli", "latest"}, "http://127.0.0.1:9/npm/@ombrel%2Fombrel-cli/latest"},
      {"https://registry.example", {"@ombrel/ombrel-cli", "latest"}, "https://registry.example/@ombrel%2Fombrel-cli/latest"},
      {"https://pypi.example/base", {"pypi", "ombrel-cli", "json"}, "https://pypi.example/base/pypi/ombrel-cli/json"},
      {"https://r.example/a//", {"x"}, "https://r.example/a//x"},
      {"https://r.example/?token=1#top", {"p"}, "https://r.example/p?token=1#top"},
      {"https://r.example/", {".", "..", "a b?#%", "é"}, "https://r.example/a%20b%3F%23%25/%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto url = registry_url(c.base, c.segments);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(*url, c.url);
  }
}

// The empty and the relative base fail while parsing, but the mailto base parses and is refused
// only because path segments cannot be appended to it.
TEST(RegistryUrl, BadBases) {
  auto empty = registry_url("", {"x"});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("invalid package registry URL: ")) << empty.error().message();
  auto relative = registry_url("/npm", {"x"});
  ASSERT_FALSE(relative);
  EXPECT_TRUE(relative.error().message().starts_with("invalid package registry URL: "));
  auto mail = registry_url("mailto:someone@example.com", {"x"});
  ASSERT_FALSE(mail);
  EXPECT_EQ(mail.error().message(), "package registry URL cannot be a base URL");
}

TEST(RegistryBase, VariableUnchangedElseBuiltIn) {
  // A reader that finds no variable for any name, so both bases fall back to the built-in
  // registries.
  const EnvReader none = [](const char*) { return std::optional<std::string>(); };
  EXPECT_EQ(npm_registry_base(none), kDefaultNpmRegistry);
  EXPECT_EQ(pypi_base(none), kDefaultPypi);
  // The value is returned with its spaces kept, so any trimming is left to the URL parser.
  const EnvReader set = [](const char*) { return std::optional<std::string>(" http://x "); };
  EXPECT_EQ(npm_registry_base(set), " http://x ");
}

}  // namespace
}  // namespace ombrel_cli::version_update
