// The small URL parser of omb's HTTP requests: absolute URLs by the parsing
// rules of the WHATWG URL Standard, serialised back in the Standard's form.
//
//   parse_absolute_url("HTTPS://Api.Example.com:443/v1/a b?x=1")
//     -> "https://api.example.com/v1/a%20b?x=1"
//
// One departure, on purpose: path segments "." and ".." (and their escaped
// forms) are kept as they were written instead of being resolved, because
// the client sends paths exactly as they are (no typed id may climb to a
// different endpoint, and no text is silently rewritten).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli::http {

// An absolute URL, every part already in its escaped, serialised form.
struct Url {
  std::string scheme;                    // lower case, without ":"
  std::string username;                  // empty when none
  std::string password;                  // empty when none
  std::optional<std::string> host;       // none: the URL has no authority
  std::optional<uint16_t> port;          // none: no port or the scheme's default
  std::string path;                      // "/..." for http(s); may be opaque otherwise
  std::optional<std::string> query;      // without "?"
  std::optional<std::string> fragment;   // without "#"

  // The URL's text: scheme ":" ["//" [userinfo "@"] host [":" port]] path
  // ["?" query] ["#" fragment].
  std::string serialize() const;
};

// Why a text is not an absolute URL, as a short English reason such as
// "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character"
// or "invalid international domain name".
using UrlError = std::string;

// Parses `text` as an absolute URL (no base URL is involved).
std::expected<Url, UrlError> parse_absolute_url(std::string_view text);

}  // namespace ombrel_cli::http
