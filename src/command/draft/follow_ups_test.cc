/*
 * Tests answer cleaning against a table of answers and expected names or messages. It runs the
 * yes/no prompt loop over in-memory streams and checks the exact text written. It also checks
 * error text built from git's standard error and from a git run that fails.
 */
#include "command/draft/follow_ups.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace ombrel_cli::command::draft {
namespace {

TEST(BranchName, Cleaning) {
  struct Case {
    const char* answer;
    const char* name;   // or null
    const char* error;  // when name is null
  } cases[] = {
      {"feature/login", "feature/login", nullptr},
      {"`feature/login`\n", "feature/login", nullptr},
      {"\"feature/login\"\r\n", "feature/login", nullptr},
      {"```\nfeature/x\n```", "feature/x", nullptr},
      {"```text\n  'fix/y'  \n```\n\n", "fix/y", nullptr},
      {"\"`a`\"", "`a`", nullptr},
      {"\u3000feat/z\u00a0", "feat/z", nullptr},
      {"a\nb", nullptr, "AI returned more than one line for the branch name"},
      {"\n  \n", nullptr, "AI returned more than one line for the branch name"},
      {"``", nullptr, "AI returned an empty branch name"},
      {"has space", nullptr, "AI generated an invalid Git branch name: has space"},
      {"x..y", nullptr, "AI generated an invalid Git branch name: x..y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The ideographic and no-break space row requires common::trim to remove those Unicode spaces,
    // not only ASCII ones.
    auto name = normalize_generated_branch_name(c.answer);
    if (c.name) {
      ASSERT_TRUE(name.has_value()) << name.error().message();
      EXPECT_EQ(*name, c.name);
    } else {
      ASSERT_FALSE(name.has_value());
      EXPECT_EQ(name.error().message(), c.error);
    }
  }
}

TEST(Confirmation, Answers) {
  struct Case {
    std::string input;
    bool yes;
    int asked;
  } cases[] = {
      {"", true, 1},          {"\n", true, 1},      {"  y \n", true, 1}, {"YES\n", true, 1},
      {"n\n", false, 1},      {"No\n", false, 1},   {"nope\nyes\n", true, 2},
      {"ja\nja\n", true, 3},  // end of input after two wrong words is yes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string in = c.input;
    // fmemopen may reject a zero-size buffer, so empty input reads /dev/null instead, which ends
    // at once.
    std::FILE* input = in.empty() ? std::fopen("/dev/null", "r") : fmemopen(in.data(), in.size(), "r");
    char* out_buffer = nullptr;
    size_t out_size = 0;
    // The memstream buffer and size are only final after fclose, which is why output is closed
    // before building `written`.
    std::FILE* output = open_memstream(&out_buffer, &out_size);
    auto answer = confirm_create_with_io("Go [Y/n] ", input, output);
    std::fclose(input);
    std::fclose(output);
    const std::string written(out_buffer, out_size);
    std::free(out_buffer);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(*answer, c.yes);
    std::string expected = "Go [Y/n] ";
    // Each extra ask adds the complaint and the prompt again; "ja\nja\n" asks three times, the
    // third read meeting end of input and answering yes.
    for (int i = 1; i < c.asked; ++i) expected += "Please answer yes or no.\nGo [Y/n] ";
    EXPECT_EQ(written, expected);
  }
  // The byte 0xff alone is not valid UTF-8, so the first answer fails with an IoError rather than
  // prompting again.
  std::string bad = "\xff\n";
  std::FILE* input = fmemopen(bad.data(), bad.size(), "r");
  std::FILE* output = std::fopen("/dev/null", "w");
  auto answer = confirm_create_with_io("Go ", input, output);
  std::fclose(input);
  std::fclose(output);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind(), OmbrelCliError::Kind::IoError);
}

TEST(GitSteps, ErrorText) {
  EXPECT_EQ(git_output_error("failed to x", " \n").message(), "failed to x");
  EXPECT_EQ(git_output_error("failed to x", "fatal: no\n").message(), "failed to x: fatal: no");
  // Whether the missing directory stops git from starting or git itself fails, the message must
  // begin with the context.
  auto missing = run_git_in("/nonexistent-dir-for-omb", {"status"}, "failed to look");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("failed to look: ")) << missing.error().message();
}

}  // namespace
}  // namespace ombrel_cli::command::draft
