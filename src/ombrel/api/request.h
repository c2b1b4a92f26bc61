// One platform call as a plain record, and the URL it goes to.
//
//   ApiRequest r = ApiRequest::get("/v1/pulls").with_query("state", "open").with_query("page", 2u);
//
// The record holds its body as a JSON value, so this header brings in the
// full JSON library; every includer builds or reads JSON anyway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "grammar/platform/browse_app_api_command.h"

namespace ombrel_cli::ombrel::api {

// One query pair, both texts unescaped.
struct QueryParam {
  std::string key;
  std::string value;
  bool operator==(const QueryParam&) const = default;
};

// Path, query pairs, optional JSON body and method of one platform call.
struct ApiRequest {
  // "/v1/viewer" (a missing leading slash is added when the URL is built).
  // Not escaped here: callers escape variable segments with checked_segment.
  // It may carry a query of its own; the pairs of `query` follow it.
  std::string path;
  // Sent in this order; a key may repeat.
  std::vector<QueryParam> query;
  // Sent as compact JSON with "Content-Type: application/json" when present.
  std::optional<nlohmann::json> body;
  ApiMethod method = ApiMethod::Get;

  // A GET of `path` with no query and no body.
  static ApiRequest get(std::string path);
  // A POST of `path` with `body` and no query.
  static ApiRequest post(std::string path, nlohmann::json body);
  // A `method` request of `path` with `body` (none: no body at all) and no
  // query.
  static ApiRequest make(ApiMethod method, std::string path, std::optional<nlohmann::json> body = std::nullopt);

  // This request with the pair (key, value) appended at the end of `query`;
  // an empty text value adds nothing. Integers are written in plain decimal.
  ApiRequest with_query(std::string_view key, std::string_view value) &&;
  ApiRequest with_query(std::string_view key, const char* value) &&;
  ApiRequest with_query(std::string_view key, const std::string& value) &&;
  ApiRequest with_query(std::string_view key, uint32_t value) &&;
  ApiRequest with_query(std::string_view key, int32_t value) &&;
  ApiRequest with_query(std::string_view key, uint64_t value) &&;
};

// "GET", "POST", "PUT", "PATCH" or "DELETE".
const char* method_word(ApiMethod method);

// The absolute URL of `request` under `api_endpoint`: the endpoint without
// its trailing slashes, then the path (with a leading slash), then the query
// pairs form-urlencoded after the path's own query ("?" or "&" as needed).
// Fails with InvalidArguments "invalid URL: {reason}" when the result is not
// an absolute URL ("invalid URL: relative URL without a base" for an
// endpoint without a scheme).
CliResult<std::string> build_url(std::string_view api_endpoint, const ApiRequest& request);

}  // namespace ombrel_cli::ombrel::api
