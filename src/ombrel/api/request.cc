/*
 * Builds ApiRequest records through static factories and with_query calls that chain on a
 * temporary, then turns a record into an absolute URL. build_url joins endpoint and path as text,
 * lets http::parse_absolute_url check the result, and appends the pairs form-encoded after any
 * query the path already carried.
 */
#include "ombrel/api/request.h"

#include <fmt/format.h>

#include "http/encode.h"
#include "http/url.h"

namespace ombrel_cli::ombrel::api {

ApiRequest ApiRequest::get(std::string path) {
  ApiRequest request;
  request.path = std::move(path);
  return request;
}

ApiRequest ApiRequest::post(std::string path, nlohmann::json body) {
  ApiRequest request;
  request.path = std::move(path);
  request.body = std::move(body);
  request.method = ApiMethod::Post;
  return request;
}

ApiRequest ApiRequest::make(ApiMethod method, std::string path, std::optional<nlohmann::json> body) {
  ApiRequest request;
  request.path = std::move(path);
  request.body = std::move(body);
  request.method = method;
  return request;
}

// Rvalue-qualified, so each call consumes the record and hands it back moved, which lets calls
// chain on the temporary from get or post. An empty value is dropped: with_query("state", "") adds
// no pair.
ApiRequest ApiRequest::with_query(std::string_view key, std::string_view value) && {
  if (!value.empty()) query.push_back(QueryParam{std::string(key), std::string(value)});
  return std::move(*this);
}

// Without this overload a string literal would match both the string_view and the std::string
// overload through a user-defined conversion, and the call would be ambiguous.
ApiRequest ApiRequest::with_query(std::string_view key, const char* value) && {
  return std::move(*this).with_query(key, std::string_view(value));
}

ApiRequest ApiRequest::with_query(std::string_view key, const std::string& value) && {
  return std::move(*this).with_query(key, std::string_view(value));
}

ApiRequest ApiRequest::with_query(std::string_view key, uint32_t value) && {
  // The std::to_string temporary lives to the end of the full expression, long enough to be copied
  // into the pair; 0 gives "0", which is not empty and so is kept.
  return std::move(*this).with_query(key, std::string_view(std::to_string(value)));
}

ApiRequest ApiRequest::with_query(std::string_view key, int32_t value) && {
  return std::move(*this).with_query(key, std::string_view(std::to_string(value)));
}

ApiRequest ApiRequest::with_query(std::string_view key, uint64_t value) && {
  return std::move(*this).with_query(key, std::string_view(std::to_string(value)));
}

const char* method_word(ApiMethod method) {
  switch (method) {
    case ApiMethod::Get: return "GET";
    case ApiMethod::Post: return "POST";
    case ApiMethod::Put: return "PUT";
    case ApiMethod::Patch: return "PATCH";
    case ApiMethod::Delete: return "DELETE";
  }
  return "GET";
}

CliResult<std::string> build_url(std::string_view api_endpoint, const ApiRequest& request) {
  while (!api_endpoint.empty() && api_endpoint.back() == '/') api_endpoint.remove_suffix(1);
  std::string text(api_endpoint);
  if (request.path.empty() || request.path.front() != '/') text.push_back('/');
  text += request.path;

  auto url = http::parse_absolute_url(text);
  if (!url) {
    return std::unexpected(OmbrelCliError::invalid_arguments(fmt::format("invalid URL: {}", url.error())));
  }
  if (!request.query.empty()) {
    // Reuses the path's own query when it has one, even the empty one after a bare "?", so the
    // pairs follow it; otherwise an empty query is created.
    std::string& query = url->query ? *url->query : url->query.emplace();
    for (const QueryParam& pair : request.query) http::append_form_pair(query, pair.key, pair.value);
  }
  return url->serialize();
}

}  // namespace ombrel_cli::ombrel::api
