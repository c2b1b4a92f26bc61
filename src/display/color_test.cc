/*
 * Table-driven test of color_decision's rule order over a map-backed environment, including values
 * that are not UTF-8.
 */
#include "display/color.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

struct ColorCase {
  std::map<std::string, std::string> env;
  bool terminal;
  bool want;
};

TEST(ColorDecision, FirstApplicableRuleDecides) {
  const std::string not_utf8 = "\xff";
  // Notable rows: NO_COLOR holding bytes that are not UTF-8 still turns colour off; CLICOLOR that
  // is not UTF-8 counts as unset, so CLICOLOR_FORCE="yes" wins; TERM that is not UTF-8 leaves the
  // decision to the terminal flag.
  const std::vector<ColorCase> cases = {
      {{}, true, true},
      {{}, false, false},
      {{{"NO_COLOR", ""}}, true, false},
      {{{"NO_COLOR", not_utf8}}, true, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", not_utf8}}, false, false},
      {{{"CLICOLOR", not_utf8}, {"CLICOLOR_FORCE", "yes"}}, false, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"TERM", "xterm-256color"}}, true, true},
      {{{"TERM", not_utf8}}, true, true},
  };
  for (const ColorCase& c : cases) {
    // Stands in for the environment: a name missing from the case's map reads as unset.
    const auto env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    // The message lists the case's variables and the stream kind so a failing row can be found.
    EXPECT_EQ(color_decision(env, c.terminal), c.want) << shown << (c.terminal ? "terminal" : "pipe");
  }
}

}  // namespace
}  // namespace ombrel_cli
