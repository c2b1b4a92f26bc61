// Semantic versions (Semantic Versioning 2.0.0): parsing, the canonical
// text and the order, with build metadata as the last tie-break.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli::version_update {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // identifiers after "-"
  std::vector<std::string> build;  // identifiers after "+"

  // "1.2.3", then "-" and the pre-release, then "+" and the build metadata.
  std::string to_string() const;

  // Precedence (numbers, then a pre-release below none, identifier by
  // identifier), and for equal precedence the build metadata (none lowest,
  // then identifier by identifier in the same manner).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// Parses exactly one version, nothing around it. Fails with an English
// reason such as "unexpected character 'x' while parsing minor version
// number".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace ombrel_cli::version_update
