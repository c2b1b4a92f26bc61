// git's smart HTTP protocol on the local test server: requests under a path
// prefix go to `git http-backend`, run as a CGI program for each request, so
// `git clone http://127.0.0.1:PORT/git/acme/widgets.git` works against bare
// repositories on disk.
//
//   server.handle_prefix("/git/", git_http_backend(root, "/git", "t0ken"));
//
// With a token, a request without the credentials git sends for the user
// "x-access-token" and that token gets 401 with a Basic challenge, which
// makes git ask its credential helpers and try again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_server.h"

namespace ombrel_cli::testing {

// Standard base64 with padding: "x:y" -> "eDp5".
std::string base64(std::string_view bytes);

// The handler: PATH_INFO is the request path less `mount`; the repositories
// are looked up below `root` (all exported).
HttpServer::Handler git_http_backend(std::filesystem::path root, std::string mount,
                                     std::optional<std::string> token = std::nullopt);

}  // namespace ombrel_cli::testing
