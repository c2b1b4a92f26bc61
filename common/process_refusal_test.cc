/*
 * Runs real refusals through run_captured and checks that process_error_code keeps each runner
 * text, uses process_refusal_category and still equals invalid_argument. It also checks that an
 * operating-system error keeps its errno in the generic category, and that an unknown text falls
 * back to invalid_argument.
 */
#include "common/process_refusal.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "common/process.h"

namespace common {
namespace {

// The runner's refusals, as error codes, keep its texts and still say
// "invalid argument" to code that only asks that.
TEST(ProcessErrorCode, KeepsTheRunnersTextForItsRefusals) {
  // The variable name holds '=', which the runner refuses before starting anything.
  ProcessSpec bad_name{.argv = {"true"}};
  bad_name.env_set = {{"A=B", "c"}};
  const struct {
    ProcessSpec spec;
    const char* text;
  } cases[] = {
      {ProcessSpec{}, "no program to run"},
      {ProcessSpec{.argv = {"echo", std::string("a\0b", 3)}},
       "a program argument, path or environment entry holds a NUL byte"},
      {ProcessSpec{.argv = {"true"}, .cwd = std::string("/\0tmp", 5)},
       "a program argument, path or environment entry holds a NUL byte"},
      {bad_name, "an environment variable name is empty or holds '='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = run_captured(c.spec);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.text);
    const std::error_code code = process_error_code(result.error());
    EXPECT_EQ(code.message(), c.text);
    // Compares addresses, the same identity the category's comparisons use.
    EXPECT_EQ(&code.category(), &process_refusal_category());
    EXPECT_EQ(code, std::errc::invalid_argument);
  }
}

TEST(ProcessErrorCode, AnOperatingSystemErrorKeepsItsNumber) {
  const auto result = run_captured(ProcessSpec{.argv = {"omb-test-no-such-program"}});
  ASSERT_FALSE(result);
  const std::error_code code = process_error_code(result.error());
  EXPECT_EQ(code, std::error_code(ENOENT, std::generic_category()));
  // A custom text that matches none of the refusals falls back to invalid_argument.
  EXPECT_EQ(process_error_code(IoError::custom("a text of someone else")), std::errc::invalid_argument);
}

}  // namespace
}  // namespace common
