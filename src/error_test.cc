/*
 * Checks OmbrelCliError against expected texts: the message, exit status and telemetry word of
 * every kind, the cause text from source(), the conversion of the settings file's errors, and what
 * debug() prints for Usage. Feature errors are built through their own cli_error helpers, so the
 * diff and provider texts and words are checked as they reach the client.
 */
#include "error.h"

#include <gtest/gtest.h>

#include "git_entity/diff_error.h"
#include "provider/provider_error.h"

namespace ombrel_cli {
namespace {

// One row: a label for SCOPED_TRACE, the error under test, and the message, exit status and
// telemetry word it must give.
struct Case {
  const char* name;
  OmbrelCliError error;
  std::string message;
  int status;
  const char* telemetry;
};

TEST(OmbrelCliError, MessagesStatusesAndTelemetryWords) {
  // Usage's message is printed bare, while the other plain-text kinds gain a prefix. The words in
  // the diff and provider rows come from the Cause those features build, not from this type.
  const Case cases[] = {
      {"usage shows message alone", OmbrelCliError::usage("ask", "missing query"), "missing query", 2, "usage"},
      {"empty command text", OmbrelCliError::command(""), "", 1, "command"},
      {"interrupted", OmbrelCliError::interrupted(), "interrupted", 130, "interrupted"},
      {"invalid arguments", OmbrelCliError::invalid_arguments("x"), "Invalid arguments: x", 1, "invalid_arguments"},
      {"invalid configuration", OmbrelCliError::invalid_configuration("x"), "Invalid configuration: x", 1,
       "invalid_configuration"},
      {"configuration", OmbrelCliError::configuration("x"), "Configuration error: x", 1, "configuration"},
      {"staged diff", cli_error(DiffError::empty_diff(true)), "diff (staged) is empty", 1, "git_diff"},
      {"unstaged diff", cli_error(DiffError::empty_diff(false)), "diff is empty", 1, "git_diff"},
      {"draft diffs", cli_error(DiffError::empty_draft_diffs()),
       "diffs (both staged and unstaged) are empty", 1, "git_diff"},
      {"vcs", OmbrelCliError::vcs(VcsError::not_a_repository()), "not a repository", 1, "vcs"},
      {"missing file", OmbrelCliError::io(IoError::from_os(2)), "No such file or directory (os error 2)", 1, "io"},
      {"utf8 invalid", OmbrelCliError::utf8("f\x80", *check_utf8("f\x80")),
       "invalid utf-8 sequence of 1 bytes from index 1", 1, "utf8"},
      {"utf8 incomplete", OmbrelCliError::utf8("f\xe2\x82", *check_utf8("f\xe2\x82")),
       "incomplete utf-8 byte sequence from index 1", 1, "utf8"},
      {"ai client", cli_error(ProviderError::ai_client("boom")), "AI request failed: boom", 1, "api"},
      {"http", cli_error(ProviderError::request("boom")), "API request failed: boom", 1, "http"},
      {"no choice", cli_error(ProviderError::no_completion_choice()),
       "No completion content in response", 1, "empty_response"},
      {"prompt", cli_error(ProviderError::ai_prompt("bad answer")), "bad answer", 1,
       "response_parsing"},
      {"json", OmbrelCliError::json(JsonError{"expected value", 1, 2}), "JSON error: expected value at line 1 column 2",
       1, "json"},
  };
  // SCOPED_TRACE adds the row's name to any failure inside this iteration, since all rows share
  // the same EXPECT lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.exit_status(), c.status);
    EXPECT_STREQ(c.error.telemetry_word(), c.telemetry);
  }
}

// A diff error's source equals its message because cli_error stores the same text in both. An I/O
// error, a provider error without a cause and a command error report none.
TEST(OmbrelCliError, Causes) {
  EXPECT_EQ(OmbrelCliError::io(IoError::from_os(2)).source(), std::nullopt);
  EXPECT_EQ(OmbrelCliError::vcs(VcsError::invalid_ref("x")).source(), "invalid reference: x");
  EXPECT_EQ(cli_error(DiffError::empty_diff(true)).source(), "diff (staged) is empty");
  EXPECT_EQ(cli_error(ProviderError::request("refused")).source(), "refused");
  EXPECT_EQ(cli_error(ProviderError::no_completion_choice()).source(), std::nullopt);
  EXPECT_EQ(OmbrelCliError::command("x").source(), std::nullopt);
}

// The settings file reports its own error; the client's error it becomes
// says the same.
TEST(OmbrelCliError, TheSettingsFileErrorBecomesTheErrorOfTheSameText) {
  using user_config::ConfigError;
  using Kind = OmbrelCliError::Kind;
  // Each settings error is checked twice: first its own message, then that the converted error has
  // the expected kind and exactly the same message.
  const struct {
    ConfigError from;
    Kind kind;
    std::string message;
  } cases[] = {
      {ConfigError::no_config_dir(), Kind::ConfigurationError, "Configuration error: could not find config directory"},
      {ConfigError::io(IoError::from_os(2)), Kind::IoError, "No such file or directory (os error 2)"},
      {ConfigError::json(JsonError{"expected value", 1, 2}), Kind::JsonError,
       "JSON error: expected value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.from.message(), c.message);
    const OmbrelCliError converted = OmbrelCliError::config_file(c.from);
    EXPECT_EQ(converted.kind(), c.kind);
    EXPECT_EQ(converted.message(), c.message);
  }
}

// debug() quotes both fields with {:?}, so the expected string holds escaped double quotes around
// each value.
TEST(OmbrelCliError, UsageKeepsItsCommandAndDebugNamesBothFields) {
  auto e = OmbrelCliError::usage("ask", "no query");
  EXPECT_STREQ(e.usage_command(), "ask");
  EXPECT_EQ(e.debug(), "Usage { command: \"ask\", message: \"no query\" }");
}

}  // namespace
}  // namespace ombrel_cli
