/*
 * Tests the body builders against real files in a temporary directory. They check the built
 * values, the exact refusal messages, and which refusal wins when several apply.
 */
#include "ombrel/shared/request_bodies.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;
using Opt = std::optional<std::string>;

// An empty --body gives an engaged empty string, and a file is read verbatim with its trailing
// newline. A missing file given alone is an IoError.
TEST(OptionalBody, NoneWithoutEitherOptionElseTheBodyText) {
  testing::TempDir dir;
  EXPECT_EQ(optional_body(std::nullopt, std::nullopt).value(), std::nullopt);
  EXPECT_EQ(optional_body(std::string(""), std::nullopt).value(), Opt(""));
  EXPECT_EQ(optional_body(std::nullopt, dir.write("b.md", "text\n").string()).value(), Opt("text\n"));
  // Both given: refused before the (missing) file is opened.
  EXPECT_EQ(optional_body(std::string("x"), (dir.path() / "missing").string()).error().message(),
            "Invalid arguments: use either --body or --body-file, not both");
  EXPECT_EQ(optional_body(std::nullopt, (dir.path() / "missing").string()).error().kind(),
            OmbrelCliError::Kind::IoError);
}

// Empty strings still produce keys. dump prints keys in sorted order whatever the order they were
// set in, and it keeps the assignees as given, duplicates included.
TEST(EditResourceBody, KeysOnlyForTheOptionsGiven) {
  testing::TempDir dir;
  const std::string file = dir.write("b.md", "from file").string();
  EXPECT_EQ(edit_resource_body(std::nullopt, std::nullopt, std::nullopt, "closed", {}, false).value(),
            (json{{"state", "closed"}}));
  EXPECT_EQ(edit_resource_body(std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, true).value(),
            (json{{"assignees", json::array()}}));
  EXPECT_EQ(edit_resource_body(std::string(""), std::string(""), std::nullopt, std::nullopt, {}, false).value(),
            (json{{"title", ""}, {"body", ""}}));
  const json all = edit_resource_body("T", std::nullopt, file, "open", Texts{"b", "a", "b"}, false).value();
  EXPECT_EQ(all, (json{{"title", "T"}, {"body", "from file"}, {"state", "open"}, {"assignees", {"b", "a", "b"}}}));
  EXPECT_EQ(all.dump(), R"({"assignees":["b","a","b"],"body":"from file","state":"open","title":"T"})");
}

// Each case triggers only the earliest applicable check. The assignee conflict beats the missing
// file, both body options are refused before the file is opened, the operating system's message
// comes next, and giving nothing is last.
TEST(EditResourceBody, RefusalsInTheirOrder) {
  testing::TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  struct Case {
    Opt title, body, body_file, state;
    Texts assignees;
    bool clear;
    std::string message;
  };
  const Case cases[] = {
      // The assignee conflict is found before the missing file is read.
      {std::nullopt, std::nullopt, missing, std::nullopt, {"a"}, true,
       "Invalid arguments: use either --assignee or --clear-assignees, not both"},
      {std::nullopt, "x", missing, std::nullopt, {}, false,
       "Invalid arguments: use either --body or --body-file, not both"},
      {std::nullopt, std::nullopt, missing, std::nullopt, {}, false, "No such file or directory (os error 2)"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, false,
       "Invalid arguments: provide at least one of --title, --body, --body-file, --state, --assignee, or "
       "--clear-assignees"},
  };
  for (const Case& c : cases) {
    auto got = edit_resource_body(c.title, c.body, c.body_file, c.state, c.assignees, c.clear);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// Comparing dump output checks the exact keys, that an empty list is left out, and that reviewer
// order is kept.
TEST(ReviewersBody, ListsGivenOnly) {
  EXPECT_EQ(reviewers_body({}, {"core"}).value().dump(), R"({"teamReviewers":["core"]})");
  EXPECT_EQ(reviewers_body({"ana"}, {}).value().dump(), R"({"reviewers":["ana"]})");
  EXPECT_EQ(reviewers_body({"b", "a"}, {"t"}).value().dump(), R"({"reviewers":["b","a"],"teamReviewers":["t"]})");
  EXPECT_EQ(reviewers_body({}, {}).error().message(),
            "Invalid arguments: provide at least one --reviewer or --team-reviewer");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
