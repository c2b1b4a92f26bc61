/*
 * Runs argument lists through the `pr` group's builder and reader, and checks that a bare `list`
 * reads as a PrList whose state is "open".
 */
#include <gtest/gtest.h>

#include "ombrel/cli/grammar_test_util.h"
#include "ombrel/cli/platform_cli.h"

namespace ombrel_cli {
namespace {

std::expected<PrCommand, cli::Error> parse(std::vector<std::string> args) {
  return testing::parse_group("pr", build_pr, read_pr, std::move(args));
}

TEST(PrGrammar, ListDefaults) {
  auto v = parse({"list"});
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(std::get<PrList>(*v), (PrList{.state = "open"}));
}

}  // namespace
}  // namespace ombrel_cli
