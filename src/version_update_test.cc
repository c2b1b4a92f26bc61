/*
 * Checks which command lines trigger the automatic update check. Only the bare program name, or
 * one of "-h", "help", "about", "--help" and "version" with nothing after it, does so, matched
 * case-sensitively. Version flags, other commands, extra arguments and a lone 0xFF byte do not.
 */
#include "version_update.h"

#include <gtest/gtest.h>

namespace ombrel_cli::version_update {
namespace {

TEST(AutomaticCheckRequested, OnlyBareHelpAboutAndVersion) {
  struct Case {
    std::vector<std::string> args;
    bool requested;
  };
  const Case cases[] = {
      {{}, false},
      {{"omb"}, true},
      {{"omb", "-h"}, true},
      {{"omb", "help"}, true},
      {{"omb", "about"}, true},
      {{"omb", "--help"}, true},
      {{"omb", "version"}, true},
      {{"omb", "--version"}, false},
      {{"omb", "-V"}, false},
      {{"omb", "pr"}, false},
      {{"omb", "--json"}, false},
      {{"omb", "version", "--json"}, false},
      {{"omb", "pr", "--help"}, false},
      {{"omb", "HELP"}, false},
      {{"omb", "\xff"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(automatic_check_requested(c.args), c.requested);
  }
}

}  // namespace
}  // namespace ombrel_cli::version_update
