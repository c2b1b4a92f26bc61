/*
 * Tests for the JSON lookup helpers: key searches for strings, unsigned integers and booleans
 * through nested answers, finding an answer's item list, reading top-level scalars, required
 * fields, error values, paging queries and pull-request link rewriting. Each test parses literal
 * JSON through parse, calls one helper and compares the result with a fixed expectation. The last
 * test runs the streaming rewrite and the value rewrite on the same texts and requires identical
 * printed output.
 */
#include "ombrel/shared/json_lookup.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Parses with parse_json. A failed parse is reported as a test failure that shows the text, and it
// yields a null json so the test goes on without dereferencing an empty result.
json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json();
}

// A blank own string ("  ") is passed over for the next key. find_string_key returns " ann "
// untrimmed, while direct_string trims it to "ann".
TEST(FindStringKey, PrefersOwnMembersThenSearchesDepthFirstInKeyOrder) {
  EXPECT_EQ(find_string_key(parse(R"({"login": "  ", "username": "ann"})"), {"login", "username"}), "ann");
  EXPECT_EQ(find_string_key(parse(R"({"login": " ann "})"), {"login", "username"}), " ann ");
  EXPECT_EQ(direct_string(parse(R"({"login": " ann "})"), {"login", "username"}), "ann");
  // Nested search is depth first in key order: "a" sorts before "z", so "deep" under "a" is found
  // before "shallow".
  EXPECT_EQ(find_string_key(parse(R"({"a": {"b": {"login": "deep"}}, "z": {"login": "shallow"}})"), {"login"}),
            "deep");
  EXPECT_EQ(find_string_key(parse(R"({"x": {"login": "nested"}, "login": "own"})"), {"login"}), "own");
  // Array elements are searched in order and the first match wins, so "second" is returned and
  // "third" is never reached.
  EXPECT_EQ(find_string_key(parse(R"([{"id": 1}, {"login": "second"}, {"login": "third"}])"), {"login"}),
            "second");
  // A value of the wrong type ("login": 5) does not end the search; the next key, "name", supplies
  // the answer.
  EXPECT_EQ(find_string_key(parse(R"({"login": 5, "name": "n"})"), {"login", "name"}), "n");
  // A bare string has no members, so even the text "login" is not a match.
  EXPECT_EQ(find_string_key(parse(R"("login")"), {"login"}), std::nullopt);
}

// Integral-looking strings and floats such as 12.0 are refused. A negative value is skipped and
// the search goes on into the nested "pr" member, giving 7.
TEST(FindU64Key, TakesOnlyNonNegativeIntegersOfEitherKind) {
  EXPECT_EQ(find_u64_key(parse(R"({"number": "12"})"), {"number"}), std::nullopt);
  EXPECT_EQ(find_u64_key(parse(R"({"number": 12.0})"), {"number"}), std::nullopt);
  EXPECT_EQ(find_u64_key(parse(R"({"number": 12})"), {"number"}), 12u);
  EXPECT_EQ(find_u64_key(parse(R"({"number": -1, "pr": {"number": 7}})"), {"number"}), 7u);
  // Integers built by code are signed.
  EXPECT_EQ(find_u64_key(json{{"number", int64_t{9}}}, {"number"}), 9u);
  // A negative signed value gives none rather than wrapping to a large unsigned number.
  EXPECT_EQ(find_u64_key(json{{"number", int64_t{-9}}}, {"number"}), std::nullopt);
}

// False is a found answer, so the search stops at "admin" and never reaches "siteAdmin": true. A
// non-bool "yes" is skipped, and the nested isAdmin is found instead.
TEST(FindBoolKey, FalseEndsTheSearch) {
  EXPECT_EQ(find_bool_key(parse(R"({"admin": false, "siteAdmin": true})"), {"admin", "isAdmin", "siteAdmin"}),
            false);
  EXPECT_EQ(find_bool_key(parse(R"({"admin": "yes", "user": {"isAdmin": true}})"), {"admin", "isAdmin"}), true);
  EXPECT_EQ(find_bool_key(parse("[]"), {"admin"}), std::nullopt);
}

// first_array returns a pointer into the given value, so the checks compare addresses. "errors"
// sorts before "results", so the empty errors array is chosen. An "items" member that is not an
// array is passed over for data.items. When both "data" and "items" are arrays, "items" wins even
// though it sorts later.
TEST(FirstArray, FindsTheItemListOfAnAnswer) {
  const json by_key_order = parse(R"({"results": [1, 2], "errors": []})");
  EXPECT_EQ(first_array(by_key_order), &by_key_order["errors"]);
  const json inner = parse(R"({"data": {"items": [3]}, "items": 5})");
  EXPECT_EQ(first_array(inner), &inner["data"]["items"]);
  const json preferred = parse(R"({"data": [1], "items": [2]})");
  EXPECT_EQ(first_array(preferred), &preferred["items"]);
  const json bare = parse("[1]");
  // A bare array is its own item list; the scalars on the next lines give nullptr.
  EXPECT_EQ(first_array(bare), &bare);
  EXPECT_EQ(first_array(parse(R"("text")")), nullptr);
  EXPECT_EQ(first_array(parse("4")), nullptr);
}

// Null values are skipped. Numbers are returned as their JSON text, so 3.0 stays "3.0" and -7
// stays "-7". Booleans and arrays give none.
TEST(DirectScalar, ReadsTopLevelStringsAndNumbers) {
  EXPECT_EQ(direct_scalar(parse(R"({"number": null, "id": 42})"), {"number", "id"}), "42");
  EXPECT_EQ(direct_scalar(parse(R"({"id": 1.5})"), {"id"}), "1.5");
  EXPECT_EQ(direct_scalar(parse(R"({"id": 3.0})"), {"id"}), "3.0");
  EXPECT_EQ(direct_scalar(parse(R"({"id": -7})"), {"id"}), "-7");
  EXPECT_EQ(direct_scalar(parse(R"({"id": true})"), {"id"}), std::nullopt);
  EXPECT_EQ(direct_scalar(parse(R"([{"id": 1}])"), {"id"}), std::nullopt);
  // direct_identifier skips the blank " " and returns " r1 " untrimmed. direct_string refuses an
  // object value, and its key list may also be a constexpr array of string_view.
  EXPECT_EQ(direct_identifier(parse(R"({"id": " ", "repositoryId": " r1 "})"), {"id", "repositoryId"}), " r1 ");
  EXPECT_EQ(direct_string(parse(R"({"name": {"first": "x"}})"), {"name"}), std::nullopt);
  constexpr std::string_view kKeys[] = {"headBranch", "headRefName", "head_ref_name"};
  EXPECT_EQ(direct_string(parse(R"({"head_ref_name": "topic"})"), kKeys), "topic");
}

// A present null counts as present. A missing key gives a CommandError whose message names the id
// a1 and the field, and an array answer fails in the same way.
TEST(RequiredJsonField, CopiesTheFieldOrNamesWhatIsMissing) {
  EXPECT_EQ(required_json_field(parse(R"({"definition": null})"), "definition", "a1").value(), json());
  auto missing = required_json_field(parse("{}"), "definition", "a1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), OmbrelCliError::Kind::CommandError);
  EXPECT_EQ(missing.error().message(), "automation a1 response did not include definition");
  EXPECT_FALSE(required_json_field(parse("[]"), "name", "a1"));
}

TEST(ErrorValue, HoldsOnlyTheDisplayText) {
  // The value holds only the display text under "error", including its "Invalid arguments: "
  // prefix.
  EXPECT_EQ(error_value(OmbrelCliError::invalid_arguments("bad")), (json{{"error", "Invalid arguments: bad"}}));
}

TEST(PagingQuery, AppendsGivenArgumentsInOrder) {
  using api::ApiRequest;
  using api::QueryParam;
  auto pairs = [](const ApiRequest& r) { return r.query; };
  // Builds PaginationArgs with exactly the members the case gives, leaving the others empty.
  auto args = [](std::optional<uint32_t> page, std::optional<uint32_t> per_page, std::optional<uint32_t> limit,
                 std::optional<std::string> cursor) {
    PaginationArgs paging;
    paging.page = page;
    paging.per_page = per_page;
    paging.limit = limit;
    paging.cursor = std::move(cursor);
    return paging;
  };
  // A limit given alone is sent as per_page (50). An explicit per_page of 10 wins over a limit of
  // 50.
  EXPECT_EQ(pairs(paging_query(ApiRequest::get("/v1/x"), args({}, {}, 50, {}))),
            (std::vector<QueryParam>{{"per_page", "50"}}));
  EXPECT_EQ(pairs(paging_query(ApiRequest::get("/v1/x"), args({}, 10, 50, {}))),
            (std::vector<QueryParam>{{"per_page", "10"}}));
  EXPECT_TRUE(pairs(paging_query(ApiRequest::get("/v1/x"), PaginationArgs{})).empty());
  // Page and cursor are sent in that order. page_paging_query on the next check drops the cursor.
  const PaginationArgs page_cursor = args(2, {}, {}, "c1");
  EXPECT_EQ(pairs(paging_query(ApiRequest::get("/v1/x"), page_cursor)),
            (std::vector<QueryParam>{{"page", "2"}, {"cursor", "c1"}}));
  EXPECT_EQ(pairs(page_paging_query(ApiRequest::get("/v1/x"), page_cursor)),
            (std::vector<QueryParam>{{"page", "2"}}));
  // An empty cursor adds no pair at all.
  const PaginationArgs empty_cursor = args({}, {}, {}, "");
  EXPECT_TRUE(pairs(paging_query(ApiRequest::get("/v1/x"), empty_cursor)).empty());
}

// Only members whose key names a URL (webUrl, web_url, cloneURL, web-url, url) are rewritten, and
// so are strings in arrays under such keys. Each "/pull/" becomes "/pulls/", while body and title
// text stay as received.
TEST(CanonicalizePullUrls, RewritesOnlyUrlMembers) {
  json value = parse(R"({
    "pr": {"webUrl": "https://h/o/r/pull/1/pull/2", "body": "see /pull/3"},
    "body": ["a /pull/ b"],
    "web_url": ["https://h/pull/4"],
    "cloneURL": "https://h/pull/5",
    "web-url": "https://h/pull/6",
    "url": "https://h/pull/7",
    "title": "/pull/8"
  })");
  canonicalize_pull_urls(value);
  EXPECT_EQ(value["pr"]["webUrl"], "https://h/o/r/pulls/1/pulls/2");
  EXPECT_EQ(value["pr"]["body"], "see /pull/3");
  EXPECT_EQ(value["body"][0], "a /pull/ b");
  EXPECT_EQ(value["web_url"][0], "https://h/pulls/4");
  EXPECT_EQ(value["cloneURL"], "https://h/pulls/5");
  EXPECT_EQ(value["web-url"], "https://h/pulls/6");
  EXPECT_EQ(value["url"], "https://h/pulls/7");
  EXPECT_EQ(value["title"], "/pull/8");
  // A second pass changes nothing, because a rewritten "/pulls/" no longer contains "/pull/".
  const json once = value;
  canonicalize_pull_urls(value);
  EXPECT_EQ(value, once);

  // A top-level string has no key naming it a URL, so it is left alone.
  json bare = "https://h/pull/1";
  canonicalize_pull_urls(bare);
  EXPECT_EQ(bare, "https://h/pull/1");
}

// The rewrite of a printed text gives what the rewrite of the value does.
TEST(PullUrlRewrite, WritesWhatTheCanonicalValueWrites) {
  const std::vector<std::string> texts = {
      R"({"pr": {"webUrl": "https://h/o/r/pull/1/pull/2", "body": "see /pull/3"}, "title": "/pull/8"})",
      R"({"web_url": ["https://h/pull/4", ["/pull/5"], {"body": "/pull/6", "htmlUrl": "/pull/7"}]})",
      R"({"Web-URL": "\/pull\/9", "URL": "/pull//pull/", "urls": "/pull/", "u\u0072l": "/pull/10"})",
      R"(["https://h/pull/1", {"url": "/pull/2"}])",
      R"("https://h/pull/1")",
  };
  for (const std::string& text : texts) {
    json value = parse(text);
    canonicalize_pull_urls(value);
    std::string written;
    // The callback appends each printed piece and returns true so that printing continues.
    // kPullUrlRewrite applies the rewrite while the text streams.
    ASSERT_TRUE(json_text_pretty_to(
        text, [&written](std::string_view piece) { return written.append(piece), true; }, &kPullUrlRewrite));
    EXPECT_EQ(written, json_pretty(value)) << text;
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel
