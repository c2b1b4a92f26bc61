/*
 * Checks the help writer by pointing file descriptor 2 at a temporary file and reading back what
 * was written. It also checks command_path against parses of sample argument lists.
 */
#include "usage_help.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "grammar/cli.h"

namespace ombrel_cli {
namespace {

// Captures what a call writes to standard error.
template <class F>
std::string capture_stderr(F&& f) {
  // Flushing before the swap keeps earlier buffered output out of the capture. Flushing after f()
  // puts its output in the file before descriptor 2 is restored from the saved duplicate.
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  int saved = dup(2);
  dup2(fileno(tmp), 2);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  std::rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

TEST(PrintSubcommandHelp, FramesTheLongHelpWithEmptyLines) {
  std::string out = capture_stderr([] { ASSERT_TRUE(print_subcommand_help("ask").has_value()); });
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.front(), '\n');
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  EXPECT_NE(out.find("Usage: ombrel-cli ask "), std::string::npos) << out;
  // The help must carry no escape byte, so it has no terminal styling.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(PrintSubcommandHelp, AnAliasStaysInTheUsageName) {
  std::string out = capture_stderr([] { ASSERT_TRUE(print_subcommand_help("ai").has_value()); });
  EXPECT_NE(out.find("Usage: ombrel-cli ai "), std::string::npos) << out;
  EXPECT_NE(out.find("Ask a direct AI endpoint"), std::string::npos);
}

TEST(PrintSubcommandHelp, UnknownTextsWriteNothing) {
  // Matching is exact and on top-level names only. A different case, a nested path, the empty text
  // and an unknown word all write nothing yet still succeed.
  for (const char* text : {"ASK", "skill install", "", "nope"}) {
    SCOPED_TRACE(text);
    std::string out = capture_stderr([&] { ASSERT_TRUE(print_subcommand_help(text).has_value()); });
    EXPECT_EQ(out, "");
  }
}

TEST(CommandPath, NamesTheMatchedCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  const Case cases[] = {
      {{"omb", "pr", "view", "42", "--json"}, "pr view"},
      {{"omb", "ai", "hello"}, "ask"},
      {{"omb", "about"}, "about"},
      {{"omb", "version", "check"}, "version check"},
  };
  // The path holds command names only: the alias "ai" gives "ask", and values and flags such as
  // "42" and "--json" never appear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto m = Cli::command().parse(c.args);
    ASSERT_TRUE(m.has_value()) << m.error().text();
    EXPECT_EQ(command_path(*m), c.path);
  }
  EXPECT_EQ(command_path(cli::ArgMatches()), "none");
}

}  // namespace
}  // namespace ombrel_cli
