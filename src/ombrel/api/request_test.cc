/*
 * Tests ApiRequest's factories and chained query pairs, build_url's joining of endpoint, path,
 * query and fragment, its errors for what is not an absolute URL, and method_word for each method.
 */
#include "ombrel/api/request.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel::api {
namespace {

TEST(ApiRequest, BuildersAndQueryPairs) {
  ApiRequest get = ApiRequest::get("/v1/viewer");
  EXPECT_EQ(get.method, ApiMethod::Get);
  EXPECT_TRUE(get.query.empty());
  EXPECT_FALSE(get.body);

  ApiRequest post = ApiRequest::post("/v1/x", nlohmann::json{{"a", 1}});
  EXPECT_EQ(post.method, ApiMethod::Post);
  EXPECT_EQ(*post.body, (nlohmann::json{{"a", 1}}));

  // The empty "state" value is dropped, 0u is kept as "0", a repeated key keeps both pairs in
  // order, and a negative and the largest 64-bit value are written in decimal.
  ApiRequest r = ApiRequest::get("/v1/pulls")
                     .with_query("state", "")
                     .with_query("n", 0u)
                     .with_query("a", "1")
                     .with_query("a", std::string("2"))
                     .with_query("neg", -5)
                     .with_query("big", uint64_t{18446744073709551615ull});
  const std::vector<QueryParam> expected = {
      {"n", "0"}, {"a", "1"}, {"a", "2"}, {"neg", "-5"}, {"big", "18446744073709551615"}};
  EXPECT_EQ(r.query, expected);
}

TEST(BuildUrl, JoinsEndpointPathAndQuery) {
  // Assigns query directly, so pairs here skip with_query's dropping of empty values.
  auto with = [](std::string path, std::vector<QueryParam> query = {}) {
    ApiRequest r = ApiRequest::get(std::move(path));
    r.query = std::move(query);
    return r;
  };
  // Cases cover trailing slashes, an endpoint with its own path, a missing or empty path, a path
  // with its own or an empty query, a fragment kept after the added query, form-encoding of space,
  // "&" and non-ASCII bytes, and paths starting with "//" or "@" that stay in the path under host
  // h.
  const struct {
    std::string_view endpoint;
    ApiRequest request;
    std::string_view url;
  } cases[] = {
      {"https://api.example.com", with("/v1/viewer"), "https://api.example.com/v1/viewer"},
      {"https://api.example.com///", with("/v1/viewer"), "https://api.example.com/v1/viewer"},
      {"https://h/api", with("/v1/viewer"), "https://h/api/v1/viewer"},
      {"https://h/api/", with("v1/viewer"), "https://h/api/v1/viewer"},
      {"https://h", with(""), "https://h/"},
      {"https://h", with("/v1/x?keep=1", {{"q", "a b&c"}}), "https://h/v1/x?keep=1&q=a+b%26c"},
      {"https://h", with("/v1/x", {{"a", "1"}, {"a", "é"}}), "https://h/v1/x?a=1&a=%C3%A9"},
      {"https://h", with("/v1/x?", {{"a", "1"}}), "https://h/v1/x?a=1"},
      {"https://h", with("/v1/x#frag", {{"a", "1"}}), "https://h/v1/x?a=1#frag"},
      {"https://h", with("/v1/x?keep=1"), "https://h/v1/x?keep=1"},
      {"https://h", with("//evil.example/x"), "https://h//evil.example/x"},
      {"https://h", with("@evil.example/x"), "https://h/@evil.example/x"},
  };
  for (const auto& c : cases) {
    auto url = build_url(c.endpoint, c.request);
    // The message names the failing case's endpoint and path along with the error.
    ASSERT_TRUE(url) << c.endpoint << " " << c.request.path << ": " << url.error().message();
    EXPECT_EQ(*url, c.url);
  }
}

TEST(BuildUrl, RefusesWhatIsNotAnAbsoluteUrl) {
  // An empty endpoint leaves only the path, which has no scheme.
  auto empty = build_url("", ApiRequest::get("/v1/viewer"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), OmbrelCliError::Kind::InvalidArguments);
  EXPECT_EQ(empty.error().message(), "Invalid arguments: invalid URL: relative URL without a base");

  // 70000 is above the largest port, 65535, so parsing fails.
  auto port = build_url("http://h:70000", ApiRequest::get("/v1"));
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message(), "Invalid arguments: invalid URL: invalid port number");
}

TEST(MethodWord, FollowsTheMethodByte) {
  EXPECT_STREQ(method_word(ApiMethod::Get), "GET");
  EXPECT_STREQ(method_word(ApiMethod::Post), "POST");
  EXPECT_STREQ(method_word(ApiMethod::Put), "PUT");
  EXPECT_STREQ(method_word(ApiMethod::Patch), "PATCH");
  EXPECT_STREQ(method_word(ApiMethod::Delete), "DELETE");
}

}  // namespace
}  // namespace ombrel_cli::ombrel::api
