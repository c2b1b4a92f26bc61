/*
 * Checks the JSON readers for npm, PyPI and `brew info` answers, the trimming and cutting of a
 * child's error output, and the User-Agent text.
 */
#include "version_update/release_lookup.h"

#include <gtest/gtest.h>

namespace ombrel_cli::version_update {
namespace {

TEST(RegistryAnswers, VersionTexts) {
  EXPECT_EQ(read_npm_latest(R"({"name":"x","version":"1.2.0"})").value(), "1.2.0");
  // A version given as a number, not a string, is refused just like a body that is not JSON.
  EXPECT_FALSE(read_npm_latest(R"({"version":1})"));
  EXPECT_FALSE(read_npm_latest("<html>"));
  EXPECT_EQ(read_pypi_project(R"({"info":{"version":"1.4.0rc2"},"urls":[]})").value(), "1.4.0rc2");
  // A top-level "version" is not enough for PyPI, which needs it under "info".
  EXPECT_FALSE(read_pypi_project(R"({"version":"1.0.0"})"));
}

TEST(BrewInfo, StableVersionOfTheFirstFormula) {
  EXPECT_EQ(read_brew_info(R"({"formulae":[{"versions":{"stable":"1.3.0"}}],"casks":[]})").value(), "1.3.0");
  EXPECT_EQ(read_brew_info(R"([{"versions":{"stable":"1.3.1"}}])").value(), "1.3.1");
  for (const char* none : {R"({"formulae":[]})", R"({"formulae":[{"versions":{}}]})", R"({"formulae":[{"versions":{"stable":3}}]})", "[]", "{}"}) {
    SCOPED_TRACE(none);
    auto r = read_brew_info(none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Homebrew did not report a stable Ombrel CLI version");
  }
  // Output that is not JSON at all gives a JsonError rather than the "no stable version"
  // CommandError.
  auto bad = read_brew_info("Error: no such tap");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), OmbrelCliError::Kind::JsonError);
}

TEST(ConciseProcessError, OneTrimmedMessage) {
  EXPECT_EQ(concise_process_error("", "E404 not found\n"), "E404 not found");
  EXPECT_EQ(concise_process_error(" boom \n", "ignored"), "boom");
  EXPECT_EQ(concise_process_error("", ""), "package manager exited without an error message");
  // Standard error made only of white space is still chosen over standard output and then trims to
  // nothing, so the fallback message wins.
  EXPECT_EQ(concise_process_error(" \n", "stdout text"), "package manager exited without an error message");
  EXPECT_EQ(concise_process_error(std::string(5000, 'x'), ""), std::string(2000, 'x'));
  std::string wide;
  for (int i = 0; i < 2500; ++i) wide += "é";
  const std::string cut = concise_process_error(wide, "");
  // 2500 two-byte characters are cut after 2000 characters, which is 4000 bytes; the limit counts
  // characters, not bytes.
  EXPECT_EQ(cut.size(), 4000u);
  // An invalid byte is replaced by the three-byte replacement character during the lossy decode.
  EXPECT_EQ(concise_process_error("bad \xff byte", ""), "bad \xEF\xBF\xBD byte");
}

TEST(RegistryClient, UserAgent) { EXPECT_EQ(registry_user_agent(), "ombrel-cli/v1.1.7"); }

}  // namespace
}  // namespace ombrel_cli::version_update
