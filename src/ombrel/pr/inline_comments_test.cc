/*
 * Tests the JSON-option reader and the inline-comment converter through their public functions. It
 * covers both option forms, the either-or errors, the wire shape for each side, and the exact
 * refusal text for each kind of bad input. Files are written into a temporary directory that each
 * test owns.
 */
#include "ombrel/pr/inline_comments.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using Opt = std::optional<std::string>;

// Covers the four outcomes of read_json_arg: text parsed, file read, both forms given, and neither
// given. It also checks the error kinds for text that is not JSON and for an unreadable file.
TEST(ReadJsonArg, ExactlyOneOfTheTwoForms) {
  testing::TempDir dir;
  EXPECT_EQ(read_json_arg(std::string(R"({"a":1})"), std::nullopt, "data").value(), (json{{"a", 1}}));
  EXPECT_EQ(read_json_arg(std::nullopt, dir.write("d.json", "[true]\n").string(), "data").value(), json::parse("[true]"));
  EXPECT_EQ(read_json_arg(std::string("1"), std::string("f"), "data").error().message(),
            "Invalid arguments: use either --data or --data-file, not both");
  EXPECT_EQ(read_json_arg(std::nullopt, std::nullopt, "comments").error().message(),
            "Invalid arguments: missing --comments or --comments-file");
  // The inline form is JSON text, even when it is a lone hyphen.
  EXPECT_EQ(read_json_arg(std::string("-"), std::nullopt, "data").error().kind(), OmbrelCliError::Kind::JsonError);
  // This path inside the temp directory is never written, so reading it fails with IoError rather
  // than JsonError.
  EXPECT_EQ(read_json_arg(std::nullopt, (dir.path() / "none").string(), "data").error().kind(),
            OmbrelCliError::Kind::IoError);
}

TEST(ReviewCommentsBody, NoneWithoutEitherOption) {
  EXPECT_EQ(review_comments_body(std::nullopt, std::nullopt).value(), std::nullopt);
}

// Side matches case-insensitively ("right", "Left"), the body keeps its spaces, and the largest
// int64 line passes unchanged. The dump shows keys in sorted order and no line or side member.
TEST(ReviewCommentsBody, SideChoosesThePositionKey) {
  const json wire = review_comments_body(R"([
      {"body": " keep spaces ", "path": "src/a.cc", "line": 10, "side": "right"},
      {"body": "b", "path": "p", "line": 9223372036854775807, "side": "Left"}])",
                                         std::nullopt)
                        .value()
                        .value();
  EXPECT_EQ(wire.dump(),
            R"([{"body":" keep spaces ","new_position":10,"path":"src/a.cc"},)"
            R"({"body":"b","old_position":9223372036854775807,"path":"p"}])");
  // The position is stored as an unsigned number because comment_line yields uint64_t.
  EXPECT_TRUE(wire[0]["new_position"].is_number_unsigned());
}

// Each case is one input that must fail with exactly this message. Processing stops at the first
// failure, so nothing after the failing element affects the result.
TEST(ReviewCommentsBody, EveryRefusal) {
  const std::string ok = R"("body":"b","path":"p","line":1,"side":"RIGHT")";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string p = "Invalid arguments: ";
  // "x" fails as element 2 after a valid element 1, which shows that numbering counts every
  // element. The "position" case also has an empty body, which shows that keys are checked before
  // fields. The zeta/alpha case shows that the sorted-first unknown key is reported. The
  // control-character key shows how quoted_text escapes a name.
  const Case cases[] = {
      {R"({"body":"b"})", p + "inline review comments must be a JSON array"},
      {"[]", p + "inline review comments must contain at least one comment"},
      {"[{" + ok + R"(}, "x"])", p + "inline review comment 2 must be a JSON object"},
      {R"([{"position":1,"body":""}])",
       p + R"(inline review comment 1 has unsupported field "position"; expected body, path, line, and side)"},
      {R"([{"zeta":1,"alpha":2}])",
       p + R"(inline review comment 1 has unsupported field "alpha"; expected body, path, line, and side)"},
      {R"([{"Body":"b"}])",
       p + R"(inline review comment 1 has unsupported field "Body"; expected body, path, line, and side)"},
      {R"([{"a\"\\\n\u0001":1}])",
       p + R"(inline review comment 1 has unsupported field "a\"\\\n\u{1}"; expected body, path, line, and side)"},
      {R"([{"body":"   ","path":"p","line":1,"side":"RIGHT"}])",
       p + "inline review comment 1 field body must be a non-empty string"},
      {R"([{"body":"b","path":7,"line":1,"side":"RIGHT"}])",
       p + "inline review comment 1 field path must be a non-empty string"},
      {R"([{"body":"b","path":"p","line":1}])", p + "inline review comment 1 field side must be a non-empty string"},
      {R"([{"body":"b","path":"p","line":1,"side":"both"}])",
       p + "inline review comment 1 field side must be LEFT or RIGHT"},
      {R"([{"body":"b","path":"p","line":1,"side":" left"}])",
       p + "inline review comment 1 field side must be LEFT or RIGHT"},
  };
  for (const Case& c : cases) {
    auto got = review_comments_body(c.text, std::nullopt);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
  // Each of these is refused with the same message: zero, a negative, both floats, a quoted
  // number, one past the int64 maximum, and null.
  for (const std::string line : {"0", "-4", "2.5", "3.0", "\"3\"", "9223372036854775808", "null"}) {
    auto got = review_comments_body(R"([{"body":"b","path":"p","side":"RIGHT","line":)" + line + "}]", std::nullopt);
    ASSERT_FALSE(got) << line;
    EXPECT_EQ(got.error().message(), p + "inline review comment 1 field line must be a positive integer") << line;
  }
  // A missing line gives the same message as a bad one, because comment_line returns nullopt in
  // both cases.
  auto missing_line = review_comments_body(R"([{"body":"b","path":"p","side":"RIGHT"}])", std::nullopt);
  EXPECT_EQ(missing_line.error().message(), p + "inline review comment 1 field line must be a positive integer");
}

// The file form gives the same wire output as the text form.
TEST(ReviewCommentsBody, ReadsTheFileForm) {
  testing::TempDir dir;
  const auto file = dir.write("c.json", R"([{"body":"b","path":"p","line":3,"side":"LEFT"}])");
  EXPECT_EQ(review_comments_body(std::nullopt, file.string()).value().value().dump(),
            R"([{"body":"b","old_position":3,"path":"p"}])");
  // Giving the text form as well is refused by read_json_arg before the file is read.
  EXPECT_EQ(review_comments_body(std::string("[]"), file.string()).error().message(),
            "Invalid arguments: use either --comments or --comments-file, not both");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
