/*
 * Tests the CLI key helpers. normalize_cli_key must trim surrounding white space and accept only
 * the prefix, in its exact case, followed by 64 characters; every refusal carries one fixed
 * InvalidArguments message. mask_token hides short tokens whole and keeps UTF-8-safe ends of
 * longer ones. sanitize_sensitive_json masks secret-looking members at any depth, and welcome_line
 * picks an account name. prompt_cli_key is driven through temporary files that stand in for the
 * terminal.
 */
#include "ombrel/cli_key.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "build_info.h"
#include "support/temp_dir.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Built from the library's own constant, so every case shares the exact prefix normalize_cli_key
// checks.
const std::string kPrefix = kCliKeyPrefix;
// The single message every refused form must produce; comparing it whole shows the rejected text
// is never echoed back.
const std::string kBadKeyMessage = "Invalid arguments: CLI Key must look like ombcli_ followed by 64 characters";

// Concatenates `unit` n times. With a two-byte unit such as "é", the result has n characters but
// 2n bytes.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(NormalizeCliKey, AcceptsThePrefixAnd64CharactersTrimmed) {
  const std::string key = kPrefix + repeat("a", 64);
  // Leading spaces and the trailing "\r\n" are trimmed away, and value() is the bare key.
  EXPECT_EQ(normalize_cli_key("  " + key + "\r\n").value(), key);
  // Sixty-four two-byte characters, 128 bytes in all, still pass, so the length rule counts
  // characters, not bytes.
  const std::string letters = kPrefix + repeat("é", 64);
  EXPECT_EQ(normalize_cli_key(letters).value(), letters);
}

TEST(NormalizeCliKey, RejectsEveryOtherFormWithoutRepeatingIt) {
  // Refused forms: the prefix in upper case, 63 and 65 characters, a space or tab inside that
  // still makes 64 characters (30 + 1 + 33), the prefix alone, and empty text.
  const std::string rejected[] = {
      "OMBCLI_" + repeat("a", 64),
      kPrefix + repeat("a", 63),
      kPrefix + repeat("a", 65),
      kPrefix + repeat("a", 30) + " " + repeat("a", 33),
      kPrefix + repeat("a", 30) + "\t" + repeat("a", 33),
      kPrefix,
      "",
  };
  for (const std::string& text : rejected) {
    auto key = normalize_cli_key(text);
    // Streaming `text` only labels a failing assertion; the checks below require the message to
    // stay fixed.
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().kind(), OmbrelCliError::Kind::InvalidArguments);
    EXPECT_EQ(key.error().message(), kBadKeyMessage);
  }
}

// Ten characters or fewer become eight stars; from eleven up, the first six and last four bytes
// are kept around "...", e.g. "0123456789A" gives "012345" + "..." + "789A".
TEST(MaskToken, ShowsTheEndsOfLongTokensOnly) {
  EXPECT_EQ(mask_token(""), "********");
  EXPECT_EQ(mask_token("0123456789"), "********");
  EXPECT_EQ(mask_token("0123456789A"), "012345...789A");
  // Cuts inside a character move back to its start: no invalid UTF-8.
  const std::string masked = mask_token("abcdeéxyzéabc");
  // The input is 15 bytes. The six-byte head ends inside the first "é" (bytes 5–6), so it shrinks
  // to "abcde". The four-byte tail starts inside the second "é" (bytes 10–11), so it grows to
  // "éabc".
  EXPECT_EQ(masked, "abcde...éabc");
  // A false result from check_utf8 means the text is valid; ci_logs likewise treats a true result
  // as invalid input.
  EXPECT_FALSE(check_utf8(masked));
}

// Matching ignores case and separators ("apiKey", "api_key", "API-Key"). The whole value is
// replaced whatever its type, even objects and numbers. "author" and a bare "key" stay, and inside
// arrays only object elements are searched.
TEST(SanitizeSensitiveJson, MasksSecretMembersAtAnyDepth) {
  const json cleaned = sanitize_sensitive_json(json{
      {"apiKey", "k"},
      {"api_key", "k"},
      {"API-Key", "k"},
      {"accessToken", {{"nested", "object"}}},
      {"refresh_token", 1},
      {"tokenCount", 3},
      {"author", "ann"},
      {"key", "visible"},
      {"list", json::array({json{{"password", "p"}, {"name", "n"}}, "plain", 5})},
  });
  EXPECT_EQ(cleaned, (json{
                         {"apiKey", "********"},
                         {"api_key", "********"},
                         {"API-Key", "********"},
                         {"accessToken", "********"},
                         {"refresh_token", "********"},
                         {"tokenCount", "********"},
                         {"author", "ann"},
                         {"key", "visible"},
                         {"list", json::array({json{{"password", "********"}, {"name", "n"}}, "plain", 5})},
                     }));
}

// A login of only white space is skipped in favour of "username", a nested user.email is used, and
// with no name at all the fallback phrase appears.
TEST(WelcomeLine, NamesTheAccountOrFallsBack) {
  EXPECT_EQ(welcome_line(json{{"login", " "}, {"username", "ann"}}), "Welcome, ann. Ombrel CLI is authenticated.");
  EXPECT_EQ(welcome_line(json{{"user", {{"email", "a@b"}}}}), "Welcome, a@b. Ombrel CLI is authenticated.");
  EXPECT_EQ(welcome_line(json{{"id", 1}}), "Welcome, your Ombrel account. Ombrel CLI is authenticated.");
}

// Each test gets its own temporary directory for the input and output files.
class PromptTest : public ::testing::Test {
 protected:
  // Runs the prompt over files standing in for the terminal.
  std::pair<CliResult<std::optional<std::string>>, std::string> prompt(bool key_given, std::string_view typed) {
    const auto in_path = dir_.write("in", typed);
    std::FILE* in = std::fopen(in_path.c_str(), "r");
    std::FILE* out = std::fopen((dir_.path() / "out").c_str(), "w");
    auto result = prompt_cli_key(key_given, in, out);
    // Closing `out` before it is read flushes the prompt text into the file.
    std::fclose(in);
    std::fclose(out);
    return {std::move(result), testing::read_file(dir_.path() / "out")};
  }
  testing::TempDir dir_;
};

// Without a given key, the settings hint and "CLI Key: " are printed. Only the first line is read,
// and it is returned with its newline and without normalizing.
TEST_F(PromptTest, PrintsWhereKeysAreMadeAndReadsOneLine) {
  auto [key, shown] = prompt(false, "ombcli_x\nnext line\n");
  EXPECT_EQ(shown, "Create a CLI Key from the Settings Page:\n  https://ombrel.dev/settings/cli\nCLI Key: ");
  EXPECT_EQ(key.value(), "ombcli_x\n");

  // With a key already given, a blank line yields nullopt, meaning the provided key is used.
  auto [given, shown_given] = prompt(true, "   \n");
  EXPECT_TRUE(shown_given.ends_with("\nCLI Key (press Enter to use the provided key): "));
  EXPECT_EQ(given.value(), std::nullopt);

  // Empty input, an immediate end of file, also yields nullopt rather than an error.
  EXPECT_EQ(prompt(false, "").first.value(), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli::ombrel
