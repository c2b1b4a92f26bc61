/*
 * Tests the request-input helpers: splitting KEY=VALUE items, building a JSON body from string and
 * raw fields, picking the one body source, and reading a single JSON value, with files written
 * into a temporary directory.
 */
#include "ombrel/api/request_input.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::ombrel::api {
namespace {

using nlohmann::json;

TEST(ParseKeyValue, SplitsAtTheFirstEqualsSign) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(parse_key_value("k==v").value(), (Pair{"k", "=v"}));
  // The key keeps its spaces and the value may be empty.
  EXPECT_EQ(parse_key_value(" k =").value(), (Pair{" k ", ""}));
  // An empty key, no "=", a blank key and an empty item all fail with the item quoted.
  for (std::string_view bad : {"=v", "kv", " =v", ""}) {
    auto pair = parse_key_value(bad);
    ASSERT_FALSE(pair) << bad;
    EXPECT_EQ(pair.error().message(), "Invalid arguments: expected KEY=VALUE, got " + std::string(bad));
  }
}

TEST(FieldsToBody, StringFieldsThenRawFieldsLaterWins) {
  EXPECT_EQ(fields_to_body({}, {}).value(), std::nullopt);
  EXPECT_EQ(fields_to_body({"name=x"}, {}).value(), (json{{"name", "x"}}));
  // "n=5" stays the string "5" while raw "m=5" becomes the number 5; "e=" is not JSON and stays an
  // empty string, and spaces around a raw JSON object are accepted.
  EXPECT_EQ(fields_to_body({"n=5"}, {"m=5", "ok=true", "v=null", "s=abc", "e=", "list=[1,2]", "o= {\"a\":1} "})
                .value(),
            (json{{"n", "5"}, {"m", 5}, {"ok", true}, {"v", nullptr}, {"s", "abc"}, {"e", ""},
                  {"list", {1, 2}}, {"o", {{"a", 1}}}}));
  EXPECT_EQ(fields_to_body({"a=1"}, {"a=2"}).value(), (json{{"a", 2}}));
  EXPECT_EQ(fields_to_body({}, {"a=1", "a=2"}).value(), (json{{"a", 2}}));
  // Keys are literal: dots and brackets build no nesting.
  EXPECT_EQ(fields_to_body({"a.b[0]=x"}, {}).value(), (json{{"a.b[0]", "x"}}));
  // A valid field before the bad one does not prevent the failure.
  auto bad = fields_to_body({"ok=1"}, {"broken"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid arguments: expected KEY=VALUE, got broken");
}

TEST(ReadBodyText, TakesExactlyOneSource) {
  testing::TempDir dir;
  const auto file = dir.write("body.md", "line one\nline two\n");
  // An empty --body is a present source, not a missing one.
  EXPECT_EQ(read_body_text(std::string(""), std::nullopt).value(), "");
  EXPECT_EQ(read_body_text(std::nullopt, file.string()).value(), "line one\nline two\n");
  EXPECT_EQ(read_body_text(std::nullopt, std::nullopt).error().message(),
            "Invalid arguments: missing --body or --body-file");
  EXPECT_EQ(read_body_text(std::string("x"), file.string()).error().message(),
            "Invalid arguments: use either --body or --body-file, not both");
  auto missing = read_body_text(std::nullopt, (dir.path() / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  // Bytes that are not valid UTF-8 are refused with an IoError rather than passed on.
  const auto binary = dir.write("bin", "\xff\xfe");
  EXPECT_EQ(read_body_text(std::nullopt, binary.string()).error().kind(), OmbrelCliError::Kind::IoError);
}

TEST(ReadJsonInput, ReadsOneValueOfAnyKind) {
  testing::TempDir dir;
  EXPECT_EQ(read_json_input(dir.write("null.json", " null\n").string()).value(), json());
  EXPECT_EQ(read_json_input(dir.write("obj.json", R"({"a":[1]})").string()).value(), (json{{"a", {1}}}));
  auto two = read_json_input(dir.write("two.json", "1 2").string());
  ASSERT_FALSE(two);
  // A second value after the first is refused as trailing characters at its column.
  EXPECT_EQ(two.error().message(), "JSON error: trailing characters at line 1 column 3");
  EXPECT_EQ(read_json_input((dir.path() / "none.json").string()).error().kind(), OmbrelCliError::Kind::IoError);
}

}  // namespace
}  // namespace ombrel_cli::ombrel::api
