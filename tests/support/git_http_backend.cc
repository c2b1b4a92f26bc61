/*
 * Connects the test HTTP server to `git http-backend`, which runs once for each request as a CGI
 * program. Its environment carries the method, the path below the mount, the query and selected
 * headers, and its standard input is the request body. The program's output is then split back
 * into a status, headers and a body. When a token is given, the Basic credentials are checked
 * before any process starts, and base64 builds the header that check expects.
 */
#include "support/git_http_backend.h"

#include <cstdlib>

#include "common/process.h"

namespace ombrel_cli::testing {

namespace {

// The CGI answer: header lines (a "Status" line among them), an empty line,
// the body.
HttpResponse from_cgi_output(const std::string& out) {
  // The head normally ends at CRLF CRLF, but a bare blank line is accepted too; when neither
  // appears, the whole output is head and the body is empty.
  size_t end = out.find("\r\n\r\n");
  size_t body = end == std::string::npos ? std::string::npos : end + 4;
  if (end == std::string::npos) {
    end = out.find("\n\n");
    body = end == std::string::npos ? out.size() : end + 2;
  }
  HttpResponse response;
  const std::string head = out.substr(0, std::min(end, out.size()));
  size_t start = 0;
  while (start < head.size()) {
    size_t eol = head.find('\n', start);
    if (eol == std::string::npos) eol = head.size();
    std::string line = head.substr(start, eol - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = eol + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A Status header becomes the response code and is not passed on: atoi reads "404 Not Found"
    // as 404. Without one, the status HttpResponse starts with stays.
    if (name == "Status") {
      response.status = std::atoi(value.c_str());
    } else {
      response.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  response.body = out.substr(std::min(body, out.size()));
  return response;
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Loops only while a whole group of three bytes remains, so i stops at the first leftover byte,
  // with at most two left over.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  // One leftover byte gives two symbols and two pads ("a" gives "YQ=="), and two leftover bytes
  // give three symbols and one pad.
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

HttpServer::Handler git_http_backend(std::filesystem::path root, std::string mount, std::optional<std::string> token) {
  return [root = std::move(root), mount = std::move(mount), token = std::move(token)](const HttpRequest& req) {
    // Only the exact header for user x-access-token with this token passes; a request with no
    // Authorization header yields an empty optional, which never equals the expected string, so it
    // also gets the 401.
    if (token && req.header("Authorization") != "Basic " + base64("x-access-token:" + *token)) {
      return HttpResponse::text("credentials required\n", 401).with_header("WWW-Authenticate", "Basic realm=\"git\"");
    }
    common::ProcessSpec spec;
    spec.argv = {"git", "http-backend"};
    // The environment is cleared and rebuilt so that only the variables below reach git; PATH
    // falls back to a fixed list when the test process has none.
    spec.clear_env = true;
    spec.env_set = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                    {"GIT_CONFIG_NOSYSTEM", "1"},
                    {"GIT_PROJECT_ROOT", root.string()},
                    {"GIT_HTTP_EXPORT_ALL", "1"},
                    {"REQUEST_METHOD", req.method},
                    {"PATH_INFO", req.path().substr(std::min(mount.size(), req.path().size()))},
                    {"QUERY_STRING", req.query()},
                    {"CONTENT_LENGTH", std::to_string(req.body.size())},
                    {"REMOTE_ADDR", "127.0.0.1"}};
    if (auto type = req.header("Content-Type")) spec.env_set.emplace_back("CONTENT_TYPE", *type);
    // Content-Encoding is passed as HTTP_CONTENT_ENCODING so that http-backend can decode a
    // compressed request body.
    if (auto encoding = req.header("Content-Encoding")) spec.env_set.emplace_back("HTTP_CONTENT_ENCODING", *encoding);
    if (auto protocol = req.header("Git-Protocol")) spec.env_set.emplace_back("GIT_PROTOCOL", *protocol);
    spec.stdin_bytes = req.body;
    auto output = common::run_captured(spec);
    if (!output) return HttpResponse::text("cannot run git http-backend: " + output.error().message() + "\n", 500);
    // A failed run that printed nothing becomes a 500 carrying git's error text; a failed run with
    // output is still parsed, so any status it wrote is kept.
    if (!output->status.success() && output->stdout_bytes.empty()) {
      return HttpResponse::text(output->stderr_bytes, 500);
    }
    return from_cgi_output(output->stdout_bytes);
  };
}

}  // namespace ombrel_cli::testing
