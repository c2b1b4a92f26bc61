/*
 * Table test of detect_git_syntax, covering its accepted forms, the count bound and the texts it
 * must refuse.
 */
#include "vcs/vz_git_hint.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(VzGitHint, Table) {
  struct Case {
    std::string_view reference;
    std::optional<std::string> hint;
  };
  // The refused cases include lower or mixed case, a space before "~", chained or doubled
  // suffixes, a sign other than "+", counts past kMaxGitHintCount (even those too long for 64
  // bits), and texts already in engine form.
  const Case cases[] = {
      {"HEAD", "@-"},
      {" \tHEAD\n", "@-"},
      {"HEAD~", "@--"},
      {"HEAD^", "@--"},
      {"HEAD~0", "@-"},
      {"HEAD~3", "@----"},
      {"HEAD^2", "@---"},
      {"HEAD~+3", "@----"},
      {"HEAD~007", "@--------"},
      {"HEAD~10000", "@" + std::string(10'001, '-')},
      {"HEAD~10001", std::nullopt},
      {"HEAD~18446744073709551615", std::nullopt},
      {"HEAD~99999999999999999999999", std::nullopt},
      {"HEAD~+", std::nullopt},
      {"HEAD~-1", std::nullopt},
      {"HEAD~1~2", std::nullopt},
      {"HEAD~~", std::nullopt},
      {"HEAD^^", std::nullopt},
      {"HEAD ~1", std::nullopt},
      {"head", std::nullopt},
      {"Head~1", std::nullopt},
      {"HEADS", std::nullopt},
      {"main~1", std::nullopt},
      {"@-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(detect_git_syntax(c.reference), c.hint);
  }
}

}  // namespace
}  // namespace ombrel_cli
