/*
 * Builds package registry request URLs. It parses the base, which is an environment override or a
 * default, then appends each segment percent-encoded, so a name such as "@ombrel/ombrel-cli" stays
 * a single segment.
 */
#include "version_update/registry_url.h"

#include <fmt/format.h>

#include "http/url.h"

namespace ombrel_cli::version_update {
namespace {

// The path-segment percent-encode set: C0 controls, space, '"', '#', '<',
// '>', '?', '`', '{', '}', '/', '%' and every non-ASCII byte.
bool needs_escape(unsigned char c) {
  // Bytes up to 0x20 (controls and space) and from 0x7F up (DEL and every non-ASCII byte) are
  // escaped.
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_escape(c)) {
      // Example: '/' becomes "%2F", so "@ombrel/ombrel-cli" becomes "@ombrel%2Fombrel-cli"; '@' is
      // left as is.
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

CliResult<std::string> registry_url(std::string_view base, const std::vector<std::string>& segments) {
  auto url = http::parse_absolute_url(base);
  if (!url) return std::unexpected(OmbrelCliError::command(fmt::format("invalid package registry URL: {}", url.error())));
  if (!url->path.starts_with('/')) {
    return std::unexpected(OmbrelCliError::command("package registry URL cannot be a base URL"));
  }
  std::string path = url->path;
  // Dropping a trailing slash keeps the join from producing "//".
  if (path.ends_with('/')) path.pop_back();
  for (const std::string& segment : segments) {
    // Dot segments are skipped, so a segment can never move the path upward.
    if (segment == "." || segment == "..") continue;
    path += '/';
    path += encode_path_segment(segment);
  }
  url->path = std::move(path);
  return url->serialize();
}

std::string npm_registry_base(const EnvReader& env) {
  return text_variable(env, "OMBREL_UPDATE_NPM_REGISTRY_URL").value_or(kDefaultNpmRegistry);
}

std::string pypi_base(const EnvReader& env) {
  return text_variable(env, "OMBREL_UPDATE_PYPI_URL").value_or(kDefaultPypi);
}

}  // namespace ombrel_cli::version_update
