/*
 * Works out which version is running and reads the version texts that registries return. Tags such
 * as "v1.2.0" parse directly as semantic versions. PyPI pre-release forms are rewritten into
 * semantic-version pre-releases before a second try. version_from prefers the build label and
 * falls back to the package version when the label is a repository description or does not parse.
 */
#include "version_update/version.h"

#include <fmt/format.h>

#include "base/ascii_digits.h"
#include "build_info.h"
#include "common/hex_digits.h"
#include "common/white_space.h"

namespace ombrel_cli::version_update {
namespace {

// "tag-count-gHASH", the form of a repository description.
bool looks_like_description(std::string_view label) {
  // Anything after "+" is ignored, and exactly two dashes must remain. For example,
  // "1.1.6-12-gabc123" gives count "12" and hash "gabc123", while "1.2.0-rc.1" has one dash and is
  // not a description.
  label = label.substr(0, label.find('+'));
  const size_t first = label.find('-');
  if (first == std::string_view::npos) return false;
  const size_t second = label.find('-', first + 1);
  if (second == std::string_view::npos || label.find('-', second + 1) != std::string_view::npos) return false;
  const std::string_view count = label.substr(first + 1, second - first - 1);
  const std::string_view hash = label.substr(second + 1);
  return all_ascii_digits(count) && hash.size() >= 2 && hash[0] == 'g' && common::is_hex_text(hash.substr(1));
}

// The PyPI pre-release spelling rewritten for the semantic-version parser.
std::optional<std::string> pep440_prerelease(std::string_view text) {
  size_t head = 0;
  while (head < text.size() && ((text[head] >= '0' && text[head] <= '9') || text[head] == '.')) ++head;
  const std::string_view rest = text.substr(head);
  for (auto [tag, word] : {std::pair{"rc", "rc"}, std::pair{"a", "alpha"}, std::pair{"b", "beta"}}) {
    const std::string_view t(tag);
    if (rest.starts_with(t) && rest.size() > t.size() && all_ascii_digits(rest.substr(t.size()))) {
      return fmt::format("{}-{}.{}", text.substr(0, head), word, rest.substr(t.size()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<SemVer, std::string> parse_version(std::string_view text) {
  text = common::trim(text);
  if (text.starts_with("rust-v")) {
    text.remove_prefix(6);
  } else if (text.starts_with("v")) {
    text.remove_prefix(1);
  }
  auto parsed = parse_semver(text);
  // When the first parse fails, the rewritten form is tried and its own error is returned if it
  // fails too. With no rewrite possible, the first parse's error is returned.
  if (parsed) return parsed;
  if (auto rewritten = pep440_prerelease(text)) return parse_semver(*rewritten);
  return parsed;
}

CliResult<SemVer> version_from(std::string_view label, std::string_view package_version) {
  if (!looks_like_description(label)) {
    if (auto v = parse_version(label)) return *v;
  }
  auto v = parse_version(package_version);
  if (!v) return std::unexpected(OmbrelCliError::command(fmt::format("could not parse the installed version: {}", v.error())));
  return *v;
}

CliResult<SemVer> current_version() { return version_from(kCliVersion, kPackageVersion); }

}  // namespace ombrel_cli::version_update
